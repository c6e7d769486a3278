"""`lensmist preview` in a real browser: headless Chromium driven by Selenium.

Run by ctest with LENSMIST_TOOL (the built tool) and LENSMIST_SAMPLES (the
samples folder) in the environment. A browser that cannot be started fails the
run with a message saying so; it is never skipped. Everything the run makes is
removed at its end, pass or fail (scratch_run.py).
"""

import http.client
import json
import os
import re
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

import numpy
import scratch_run

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

TOOL = os.environ.get("LENSMIST_TOOL", "lensmist")
SAMPLES = os.environ.get("LENSMIST_SAMPLES", "samples")
STILL = os.path.join(SAMPLES, "still")
COLOR = os.path.join(STILL, "color.png")
DEPTH = os.path.join(STILL, "depth.exr")
SCENE = os.path.join(STILL, "scene.json")
LABELS = ["Near focus object", "Far focus object", "Depth of focus area", "Amount of blur"]
MONKEY = (300, 240)  # a pixel of the sample's Monkey, depth about 8.3
CONE_DEPTH_RANGE = (12.0, 14.5)
WAIT = 20
FOCUS_AREA = "Depth of focus area"


def temp_folder(test):
    """A folder removed when `test` (a TestCase or its class) ends."""
    folder = tempfile.mkdtemp(prefix="lensmist-preview-")
    if isinstance(test, type):
        test.addClassCleanup(shutil.rmtree, folder, True)
    else:
        test.addCleanup(shutil.rmtree, folder, True)
    return folder


def wait_for(condition, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class Preview:
    """One `lensmist preview` process, stopped with Ctrl-C (SIGINT)."""

    def __init__(self, folder, *extra, inputs=(COLOR, DEPTH, "--scene", SCENE), output=None):
        self.output = output or os.path.join(folder, "preview.png")
        args = [TOOL, "preview", *inputs, "-o", self.output, *extra]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, **scratch_run.NEW_GROUP)
        scratch_run.guard(self.process.pid)
        self.closer = scratch_run.on_finish(self.kill)
        line = self.process.stdout.readline()
        match = re.search(r"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))", line)
        if not match:
            self.kill()
            raise AssertionError(f"no address from lensmist preview: {line!r} "
                                 f"{self.process.stderr.read()!r}")
        self.url, self.port, self.token = match.group(1), int(match.group(2)), match.group(3)

    def request(self, method, path, body=None, token="own", headers=None, host="127.0.0.1"):
        """Status and body of one request; `token` None sends none."""
        headers = dict(headers or {})
        if token == "own":
            token = self.token
        if token is not None:
            headers["X-Lensmist-Token"] = token
        connection = http.client.HTTPConnection(host, self.port, timeout=10)
        try:
            connection.request(method, path, body=body, headers=headers)
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def state(self):
        status, body = self.request("GET", "/api/state")
        assert status == 200, (status, body)
        return json.loads(body)

    def depth(self):
        status, body = self.request("GET", "/api/depth")
        assert status == 200
        return struct.unpack(f"<{len(body) // 4}f", body)

    def render(self):
        """Starts Render and returns its last status."""
        status, body = self.request("POST", "/api/render", b"{}")
        assert status == 200, (status, body)
        job = json.loads(body)["render"]
        while job["state"] == "running":
            status, body = self.request(
                "GET", f"/api/render/progress?serial={job['serial']}&permille={job['permille']}"
                       f"&state={job['state']}")
            assert status == 200, (status, body)
            job = json.loads(body)
        return job

    def kill(self):
        scratch_run.forget(self.closer)
        self.process.kill()
        self.process.communicate()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            out, err = self.process.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("lensmist preview did not stop on Ctrl-C")
        scratch_run.forget(self.closer)
        return self.process.returncode, out, err


def start_browser():
    options = webdriver.ChromeOptions()
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=1400,1000"]:
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    service = Service("/usr/bin/chromedriver", popen_kw=dict(scratch_run.NEW_GROUP))
    try:
        browser = webdriver.Chrome(service=service, options=options)
    except WebDriverException as error:
        raise AssertionError("cannot start headless Chromium (/usr/bin/chromium with "
                             f"/usr/bin/chromedriver), so the page was not tested: {error.msg}")
    scratch_run.guard(service.process.pid)
    scratch_run.on_finish(lambda: service.process and service.process.poll() is None and
                          browser.quit())
    return browser


def write_png(path, width, height, pixel):
    """An 8-bit RGBA PNG; `pixel(x, y)` gives four bytes."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" +
                   chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                   chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def write_depth_exr(path, width, height, depth, array=None):
    """An uncompressed scanline OpenEXR file with one float channel Z, from
    `depth(x, y)` or from `array` (height rows of width values)."""
    def attribute(name, kind, value):
        return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(value)) + value

    box = struct.pack("<4i", 0, 0, width - 1, height - 1)
    header = (attribute("channels", "chlist", b"Z\0" + struct.pack("<iB3xii", 2, 0, 1, 1) + b"\0") +
              attribute("compression", "compression", b"\0") +
              attribute("dataWindow", "box2i", box) + attribute("displayWindow", "box2i", box) +
              attribute("lineOrder", "lineOrder", b"\0") +
              attribute("pixelAspectRatio", "float", struct.pack("<f", 1.0)) +
              attribute("screenWindowCenter", "v2f", struct.pack("<2f", 0.0, 0.0)) +
              attribute("screenWindowWidth", "float", struct.pack("<f", 1.0)) + b"\0")
    start = 8 + len(header) + 8 * height
    line = 8 + 4 * width
    with open(path, "wb") as file:
        file.write(struct.pack("<ii", 20000630, 2) + header)
        file.write(b"".join(struct.pack("<Q", start + y * line) for y in range(height)))
        if array is not None:
            rows = numpy.zeros((height, 2 + width), numpy.int32)
            rows[:, 0] = numpy.arange(height)
            rows[:, 1] = 4 * width
            rows[:, 2:] = numpy.asarray(array, dtype="<f4").view(numpy.int32)
            file.write(rows.astype("<i4").tobytes())
            return
        for y in range(height):
            file.write(struct.pack("<ii", y, 4 * width) +
                       struct.pack(f"<{width}f", *(depth(x, y) for x in range(width))))


def write_big_frame(folder, width, height):
    """A color and a depth pass (depth 1 + x / 100) large enough that its render takes a while."""
    x = numpy.arange(width, dtype=numpy.int64)[None, :].repeat(height, 0)
    y = numpy.arange(height, dtype=numpy.int64)[:, None].repeat(width, 1)
    rgba = numpy.stack([(x * 7) % 256, (y * 5) % 256, (x ^ y) % 256, numpy.full_like(x, 255)],
                       -1).astype(numpy.uint8)
    rows = numpy.concatenate([numpy.zeros((height, 1), numpy.uint8),
                              rgba.reshape(height, width * 4)], 1).tobytes()

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    color, depth = os.path.join(folder, "big.png"), os.path.join(folder, "big.exr")
    with open(color, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" +
                   chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                   chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))
    write_depth_exr(depth, width, height, None,
                    (1.0 + numpy.arange(width) / 100.0)[None, :].repeat(height, 0))
    return color, depth


def write_text_settings(path, focus_area, blur, near, far):
    with open(path, "w") as file:
        file.write(f" 1.000000\n {focus_area:f}\n {blur:f}\n{near}\n{far}\n")


def render_reference(folder, name, *args):
    output = os.path.join(folder, name)
    subprocess.run([TOOL, "render", COLOR, DEPTH, "--scene", SCENE, "-q", "-o", output, *args],
                   check=True)
    with open(output, "rb") as file:
        return file.read()


class PreviewPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = temp_folder(cls)
        cls.settings = os.path.join(cls.folder, "start.txt")
        write_text_settings(cls.settings, 4.0, 8, "Cone", "Cone")
        cls.saved = os.path.join(cls.folder, "saved-settings")
        cls.preview = Preview(cls.folder, "--settings", cls.settings, "--save-settings", cls.saved)
        try:
            cls.browser = start_browser()
            cls.browser.get(cls.preview.url)
            wait_for(lambda: cls.browser.execute_script("return window.lensmist.ready === true"),
                     "the page to load its first frame")
        except BaseException:
            if hasattr(cls, "browser"):
                cls.browser.quit()
            cls.preview.stop()
            raise
        # The controls as first shown, before any test changes them.
        cls.first_shown = cls.browser.execute_script("""
            return Array.from(document.querySelectorAll('#controls select, #controls input'))
                .map((e) => e.tagName === 'SELECT' ? e.selectedOptions[0].text : e.value);""")

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.quit()
        finally:
            code, _, err = cls.preview.stop()
        assert code == 0, f"lensmist preview ended with {code}: {err}"

    # ---- page helpers ----

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def frames_drawn(self):
        return self.js("return window.lensmist.framesDrawn")

    def settle(self, drawn_before):
        """Waits until a frame after `drawn_before` is on screen and nothing is in flight."""
        wait_for(lambda: self.js("return window.lensmist.framesDrawn > arguments[0] && "
                                 "window.lensmist.busy === 0", drawn_before),
                 "the new frame")

    def control(self, number):
        return self.browser.find_element(By.ID, f"control-{number}")

    def choose(self, number, name):
        select = Select(self.control(number))
        if select.first_selected_option.text == name:
            return
        drawn = self.frames_drawn()
        select.select_by_visible_text(name)
        self.settle(drawn)

    def set_float(self, number, value):
        field = self.control(number)
        if float(field.get_attribute("value")) == value:
            return
        drawn = self.frames_drawn()
        field.clear()
        field.send_keys(str(value), Keys.ENTER)
        self.settle(drawn)

    def show(self, view):
        drawn = self.frames_drawn()
        self.browser.find_element(By.CSS_SELECTOR, f"input[name=view][value={view}]").click()
        self.settle(drawn)

    def canvas_patch(self, x, y, radius):
        return self.js("""
            const [x, y, r] = arguments;
            const c = document.getElementById('frame').getContext('2d');
            return Array.from(c.getImageData(x - r, y - r, 2 * r + 1, 2 * r + 1).data);""",
                       x, y, radius)

    def click_pixel(self, x, y, shift=False, alt=False):
        """Clicks image pixel (x, y) at 1:1 zoom; returns the pixel the page took."""
        self.browser.find_element(By.ID, "zoom-one").click()
        cx, cy = self.js("""
            const c = document.getElementById('frame');
            const r = c.getBoundingClientRect();
            return [r.left + (arguments[0] + 0.5) * r.width / c.width,
                    r.top + (arguments[1] + 0.5) * r.height / c.height];""", x, y)
        drawn = self.frames_drawn()
        keys = [key for key, held in ((Keys.SHIFT, shift), (Keys.ALT, alt)) if held]
        chain = ActionChains(self.browser)
        for key in keys:
            chain.key_down(key)
        # Pointer and key actions run tick by tick: the key source pauses while
        # the pointer moves, presses and releases, so the keys are held throughout.
        w3c = chain.w3c_actions
        w3c.pointer_action.move_to_location(int(cx), int(cy))
        w3c.pointer_action.pointer_down()
        w3c.pointer_action.pointer_up()
        for _ in range(3):
            w3c.key_action.pause(0)
        for key in keys:
            chain.key_up(key)
        chain.perform()
        self.settle(drawn)
        self.browser.find_element(By.ID, "zoom-fit").click()
        clicked = self.js("return window.lensmist.lastClick")
        self.assertEqual((clicked["widen"], clicked["single"]), (shift, alt))
        return clicked["x"], clicked["y"]

    def monkey_pixels(self):
        """The Monkey's pixels: those reached from MONKEY through small depth steps, above the floor."""
        depths = self.preview.depth()
        seen, todo = {MONKEY}, [MONKEY]
        while todo:
            x, y = todo.pop()
            for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if (nx, ny) in seen or not (0 <= nx < 640 and 0 <= ny <= 300):
                    continue
                here, there = depths[y * 640 + x], depths[ny * 640 + nx]
                if there < 9.6 and abs(there - here) < 0.25:
                    seen.add((nx, ny))
                    todo.append((nx, ny))
        return sorted(seen)

    def black_share(self, pixels):
        """The share of `pixels` that are black on the canvas."""
        return self.js("""
            const c = document.getElementById('frame').getContext('2d');
            const data = c.getImageData(0, 0, c.canvas.width, c.canvas.height).data;
            let black = 0;
            for (const [x, y] of arguments[0]) {
                const i = 4 * (y * c.canvas.width + x);
                if (data[i] === 0 && data[i + 1] === 0 && data[i + 2] === 0) black++;
            }
            return black / arguments[0].length;""", pixels)

    def render_and_wait(self):
        serial = self.preview.state()["render"]["serial"]
        self.browser.find_element(By.ID, "render").click()
        message = self.browser.find_element(By.ID, "render-message")
        wait_for(lambda: int(message.get_attribute("data-serial") or 0) > serial and
                 message.get_attribute("data-state") != "running", "the render to finish")
        self.assertEqual(message.get_attribute("data-state"), "done", message.text)
        with open(self.preview.output, "rb") as file:
            return file.read()

    def reset(self, near="Cone", far="Cone", focus_area=4, blur=8):
        self.choose(1, near)
        self.choose(2, far)
        self.set_float(3, focus_area)
        slider = self.control(4)
        if slider.get_attribute("value") != str(blur):
            drawn = self.frames_drawn()
            self.js("arguments[0].value = arguments[1];"
                    "arguments[0].dispatchEvent(new Event('input'));", slider, blur)
            self.settle(drawn)

    # ---- the tests ----

    def test_the_four_controls_show_the_modules_labels_ranges_and_values(self):
        self.assertEqual(self.browser.find_element(By.ID, "title").text,
                         "Velmoras' Lensmist filter")
        labels = [label.text for label in
                  self.browser.find_elements(By.CSS_SELECTOR, "#controls label")]
        self.assertEqual(labels, LABELS)
        types = [label.get_attribute("title") for label in
                 self.browser.find_elements(By.CSS_SELECTOR, "#controls label")]
        self.assertEqual(types, ["LWListControl", "LWListControl", "FloatControl",
                                 "MiniSliderControl"])
        state = self.preview.state()
        names = {item["name"] for item in state["items"]}
        self.assertTrue({"Monkey", "Cone", "Floor", "Tower"} <= names)
        for number in (1, 2):
            listed = [option.text for option in Select(self.control(number)).options]
            self.assertEqual(listed[0], "(none)")
            self.assertIn("Monkey", listed)
        slider = self.control(4)
        self.assertEqual((slider.get_attribute("min"), slider.get_attribute("max")), ("0", "10"))
        # The values the module read from --settings and showed on its controls.
        self.assertEqual(self.first_shown, ["Cone", "Cone", "4", "8"])

    def test_a_click_keeps_the_clicked_surface_sharp_whatever_the_focus_area(self):
        self.reset(focus_area=0)
        monkey = self.monkey_pixels()
        self.assertGreater(len(monkey), 2000)
        self.show("focus")
        self.assertLess(self.black_share(monkey), 0.1, "the Monkey starts blurred")

        px, py = self.click_pixel(*MONKEY)
        self.assertLessEqual(max(abs(px - MONKEY[0]), abs(py - MONKEY[1])), 1)
        depth = self.preview.depth()[py * 640 + px]
        state = self.preview.state()
        settings, surface = state["settings"], state["surface"]
        self.assertEqual(settings["focusArea"], 0)
        self.assertEqual((surface["depth"], surface["single"]), (depth, False))
        self.assertEqual((settings["nearDepth"], settings["farDepth"]),
                         (surface["nearest"], surface["farthest"]))
        self.assertLess(settings["nearDepth"], depth)
        self.assertGreater(settings["farDepth"], depth)
        self.assertGreater(self.black_share(monkey), 0.9, "most of the Monkey is sharp")
        # The page says how far a click reaches, and what it took.
        self.assertIn(f"{surface['radius']} px", self.browser.find_element(By.ID, "reach").text)
        self.assertIn(f"±{surface['reachPercent']:g}%", self.browser.find_element(By.ID, "reach").text)
        self.assertIn(f"{surface['pixels']:,} px", self.browser.find_element(By.ID, "surface").text)
        self.assertEqual(self.preview.state()["warnings"], [])

        # Alt-click focuses on the single depth under the pointer.
        self.click_pixel(*MONKEY, alt=True)
        single = self.preview.state()["settings"]
        self.assertEqual((single["nearDepth"], single["farDepth"]), (depth, depth))
        self.assertLess(self.black_share(monkey), 0.2)

        # Shift-click on the farther Cone widens the range to take in its surface.
        self.click_pixel(*MONKEY)
        near = self.preview.state()["settings"]["nearDepth"]
        depths = self.preview.depth()

        def on_cone(x, y):
            return all(CONE_DEPTH_RANGE[0] < depths[(y + dy) * 640 + x + dx] < CONE_DEPTH_RANGE[1]
                       for dx in (-2, 0, 2) for dy in (-2, 0, 2))
        cone = next((x, y) for y in range(100, 400) for x in range(100, 220) if on_cone(x, y))
        cx, cy = self.click_pixel(*cone, shift=True)
        widened = self.preview.state()
        self.assertEqual(widened["settings"]["nearDepth"], near)
        self.assertEqual(widened["settings"]["farDepth"], widened["surface"]["farthest"])
        self.assertGreaterEqual(widened["settings"]["farDepth"], depths[cy * 640 + cx])
        self.assertGreater(self.black_share(monkey), 0.9, "the Monkey stays sharp")
        self.show("result")

    def test_focus_on_object_says_when_little_stays_sharp_and_offers_a_focus_area(self):
        self.reset(focus_area=0)
        drawn = self.frames_drawn()
        Select(self.browser.find_element(By.ID, "focus-object")).select_by_visible_text("Monkey")
        self.settle(drawn)
        state = self.preview.state()
        self.assertEqual((state["settings"]["nearName"], state["settings"]["farName"]),
                         ("Monkey", "Monkey"))
        offer = state["offer"]
        self.assertIsNotNone(offer)
        self.assertLess(offer["sharp"], 307)
        self.assertTrue(any(w.startswith("fewer than 0.1% of the pixels stay sharp")
                            for w in state["warnings"]), state["warnings"])
        shown = self.browser.find_element(By.ID, "offer-text").text
        self.assertIn("Focus on object: Monkey", shown)
        self.assertIn(f"only {offer['sharp']:,} of 307,200 pixels", shown)
        warnings = self.browser.find_element(By.ID, "warnings").text
        self.assertIn("fewer than 0.1% of the pixels stay sharp", warnings)
        self.assertIn("raise Depth of focus area", warnings)

        self.show("focus")
        monkey = self.monkey_pixels()
        drawn = self.frames_drawn()
        self.browser.find_element(By.ID, "offer-use").click()
        self.settle(drawn)
        after = self.preview.state()
        self.assertEqual(after["settings"]["focusArea"],
                         struct.unpack("<f", struct.pack("<f", offer["focusArea"]))[0])
        self.assertIsNone(after["offer"])
        self.assertTrue(self.browser.find_element(By.ID, "offer").get_attribute("hidden"))
        self.assertEqual(after["sharp"]["pixels"], offer["sharpWithOffer"])
        self.assertGreater(self.black_share(monkey), 0.9, "the offer keeps the Monkey sharp")
        self.show("result")

    def test_the_focus_area_field_refuses_what_the_command_line_refuses_in_its_words(self):
        self.reset(focus_area=4)
        field = self.control(3)
        for typed in ("-5", "", "abc", "1e999"):
            with self.subTest(typed=typed):
                run = subprocess.run([TOOL, "render", COLOR, DEPTH, "--focus-area", typed, "-o",
                                      os.path.join(self.folder, "refused.png")],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 2)
                words = run.stderr.splitlines()[0].removeprefix("lensmist: error: ")
                self.js("arguments[0].value = arguments[1];"
                        "arguments[0].dispatchEvent(new Event('change'));", field, typed)
                error = self.browser.find_element(By.ID, "control-3-error")
                expected = words.replace("--focus-area", FOCUS_AREA)
                wait_for(lambda: error.is_displayed() and error.text == expected,
                         f"the refusal {expected!r}, not {error.text!r}")
                self.assertEqual(field.get_attribute("aria-invalid"), "true")
                self.assertEqual(field.get_attribute("value"), typed, "what was typed stays")
                self.assertEqual(self.preview.state()["settings"]["focusArea"], 4)
        drawn = self.frames_drawn()
        field.clear()
        field.send_keys("2", Keys.ENTER)
        self.settle(drawn)
        self.assertFalse(self.browser.find_element(By.ID, "control-3-error").is_displayed())
        self.assertEqual(self.preview.state()["settings"]["focusArea"], 2)

    def test_render_warnings_show_live(self):
        self.reset(near="Ring", far="Crate")
        wait_for(lambda: "lies behind" in self.browser.find_element(By.ID, "warnings").text,
                 "the warning on the page")
        warnings = self.preview.state()["warnings"]
        self.assertIn('the near focus object "Ring" lies behind the far focus object "Crate", '
                      "so no pixel can stay sharp", warnings[0])
        # render says the same on its standard error.
        run = subprocess.run([TOOL, "render", COLOR, DEPTH, "--scene", SCENE, "--near", "Ring",
                              "--far", "Crate", "-o", os.path.join(self.folder, "warned.png")],
                             capture_output=True, text=True)
        self.assertIn(warnings[0], run.stderr)
        # A click on the Monkey leaves nothing to warn about.
        self.reset()
        self.click_pixel(*MONKEY)
        self.assertEqual(self.preview.state()["warnings"], [])

    def test_the_viewer_shows_colors_wipes_and_takes_shortcuts(self):
        self.reset()
        self.browser.find_element(By.ID, "zoom-one").click()
        frame = self.browser.find_element(By.ID, "frame")
        x, y = MONKEY
        cx, cy = self.js("""
            const c = document.getElementById('frame');
            const r = c.getBoundingClientRect();
            return [r.left + (arguments[0] + 0.5) * r.width / c.width,
                    r.top + (arguments[1] + 0.5) * r.height / c.height];""", x, y)
        w3c = ActionChains(self.browser)
        w3c.w3c_actions.pointer_action.move_to_location(int(cx), int(cy))
        w3c.perform()
        r, g, b, a = self.canvas_patch(x, y, 0)
        color = self.browser.find_element(By.ID, "pixel-color").text
        self.assertEqual(color, f"result: R {r} G {g} B {b} A {a}")
        self.assertEqual(self.browser.find_element(By.ID, "pixel").text, f"{x}, {y}")
        self.assertNotEqual(self.browser.find_element(By.ID, "pixel-depth").text, "–")

        # The wipe shows the input left of its line: the pixel there reads as the input's.
        self.js("document.activeElement.blur()")

        def press(key):
            ActionChains(self.browser).send_keys(key).perform()
        press("w")
        wait_for(lambda: self.js("return window.lensmist.inputLoaded === true"), "the input layer")
        self.assertTrue(self.browser.find_element(By.ID, "wipe-handle").is_displayed())
        self.js("window.lensmist.wipeAt = 1;")
        w3c = ActionChains(self.browser)
        w3c.w3c_actions.pointer_action.move_to_location(int(cx) + 1, int(cy))
        w3c.perform()
        shown = self.browser.find_element(By.ID, "pixel-color").text
        self.assertTrue(shown.startswith("input: "), shown)
        self.assertNotEqual(shown.split(": ")[1], color.split(": ")[1])
        press("w")
        self.assertFalse(self.browser.find_element(By.ID, "wipe-input").is_displayed())

        # Keys: the four views, fit and 1:1, each listed on the page.
        keys = self.browser.find_element(By.ID, "keys").text
        for key, view, legend in (("d", "depth", "scene units"), ("m", "focus", "pixels"),
                                  ("i", "input", None), ("r", "result", None)):
            with self.subTest(key=key):
                self.assertIn(key.upper(), keys)
                drawn = self.frames_drawn()
                press(key)
                self.settle(drawn)
                self.assertEqual(self.js("return window.lensmist.view"), view)
                shown = self.browser.find_element(By.ID, "legend")
                self.assertEqual(shown.is_displayed(), legend is not None)
                if legend:
                    self.assertIn(legend, shown.text)
        press("1")
        self.assertEqual(self.js("return window.lensmist.scale"), 1)
        press("f")
        self.assertNotEqual(self.js("return window.lensmist.scale"), 1)

    def test_the_legends_give_the_depth_scale_and_the_radius_scale(self):
        self.reset(blur=8)
        self.show("depth")
        legend = self.preview.state()["legend"]["depth"]
        ticks = [t.text for t in self.browser.find_elements(By.CSS_SELECTOR, "#legend-ticks span")]
        self.assertEqual(ticks[0], f"{legend['nearest']:.3g}")
        self.assertEqual(ticks[-1], f"{legend['farthest']:.3g}")
        self.assertTrue(legend["logarithmic"])
        # The depth picture is white at the nearest depth of its scale and black at the farthest.
        depths = self.preview.depth()
        nearest = min(range(len(depths)), key=lambda i: abs(depths[i] - legend["nearest"]))
        farthest = min(range(len(depths)), key=lambda i: abs(depths[i] - legend["farthest"]))
        self.assertGreater(self.canvas_patch(nearest % 640, nearest // 640, 0)[0], 250)
        self.assertLess(self.canvas_patch(farthest % 640, farthest // 640, 0)[0], 5)
        self.show("focus")
        ticks = [t.text for t in self.browser.find_elements(By.CSS_SELECTOR, "#legend-ticks span")]
        self.assertEqual((ticks[0], ticks[-1]), ("0 (sharp)", "8 px"))
        self.show("result")
        self.assertFalse(self.browser.find_element(By.ID, "legend").is_displayed())

    def test_render_and_save_are_in_view_at_1280_by_800(self):
        size = self.browser.get_window_size()
        try:
            self.browser.set_window_size(1280, 800)
            wait_for(lambda: self.js("return window.innerHeight") < 800, "the smaller window")
            for button in ("render", "save"):
                with self.subTest(button=button):
                    bottom, height = self.js("""
                        const r = document.getElementById(arguments[0]).getBoundingClientRect();
                        return [r.bottom, window.innerHeight];""", button)
                    self.assertLessEqual(bottom, height)
                    self.assertEqual(self.js("return document.scrollingElement.scrollTop"), 0)
        finally:
            self.browser.set_window_size(size["width"], size["height"])

    def test_a_tab_beyond_the_pushed_ones_asks_for_changes_and_still_shows_them(self):
        self.reset(blur=8)
        streams = []
        other = self.browser.current_window_handle
        try:
            # Streams taken until the server has none left for the next tab (this page
            # holds one, unless it is between two of its own). A stream of a tab closed
            # by an earlier test is let go at its next keep-alive (one a second): wait
            # for those first, so that no slot frees while the next tab loads.
            time.sleep(2.5)
            for _ in range(8):
                connection = http.client.HTTPConnection("127.0.0.1", self.preview.port, timeout=10)
                connection.request("GET", "/api/events",
                                   headers={"X-Lensmist-Token": self.preview.token})
                # The answer is kept: its socket would close with it.
                answer = connection.getresponse()
                if answer.status != 200:
                    self.assertEqual(answer.status, 503)
                    connection.close()
                    break
                streams.append((connection, answer))
            self.assertLessEqual(len(streams), 4)
            self.browser.switch_to.new_window("tab")
            self.browser.get(self.preview.url)
            wait_for(lambda: self.js("return window.lensmist.ready === true"), "the extra tab")
            status, _ = self.preview.request("POST", "/api/control", b'{"number": 4, "value": 2}')
            self.assertEqual(status, 200)
            changed = time.monotonic()
            wait_for(lambda: self.js("return document.getElementById('control-4').value") == "2",
                     "the change, asked for", timeout=5)
            self.assertLess(time.monotonic() - changed, 1.0)
            self.assertFalse(self.js("return window.lensmist.streaming"))
        finally:
            for connection, answer in streams:
                answer.close()
                connection.close()
            if self.browser.current_window_handle != other:
                self.browser.close()
                self.browser.switch_to.window(other)

    def test_another_tab_shows_a_change_within_a_second(self):
        self.reset(blur=8)
        other = self.browser.current_window_handle
        self.browser.switch_to.new_window("tab")
        try:
            self.browser.get(self.preview.url)
            wait_for(lambda: self.js("return window.lensmist.ready === true && "
                                     "window.lensmist.streaming === true"), "the second tab")
            pushes = self.js("return window.lensmist.pushes")
            drawn = self.js("return window.lensmist.framesDrawn")
            status, _ = self.preview.request("POST", "/api/control", b'{"number": 4, "value": 3}')
            self.assertEqual(status, 200)
            changed = time.monotonic()
            wait_for(lambda: self.js("return document.getElementById('control-4').value") == "3",
                     "the pushed value", timeout=5)
            self.assertLess(time.monotonic() - changed, 1.0)
            self.assertGreater(self.js("return window.lensmist.pushes"), pushes)
            # The frame follows the pushed state.
            wait_for(lambda: self.js("return window.lensmist.framesDrawn") > drawn,
                     "the frame of the pushed state")
        finally:
            self.browser.close()
            self.browser.switch_to.window(other)
        wait_for(lambda: self.js("return document.getElementById('control-4').value") == "3",
                 "the first tab too")

    def test_moving_the_slider_changes_the_blur(self):
        self.reset(blur=2)
        x, y = MONKEY
        before = self.canvas_patch(x, y, 6)
        slider = self.control(4)
        drawn = self.frames_drawn()
        slider.send_keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
        wait_for(lambda: self.preview.state()["settings"]["blurAmount"] == 5, "blur 5")
        self.settle(drawn)
        self.assertEqual(self.browser.find_element(By.ID, "control-4-value").text, "5")
        self.assertNotEqual(self.canvas_patch(x, y, 6), before)
        latency = self.js("return window.lensmist.lastLatency")
        self.assertIsNotNone(latency)

    def test_a_change_fetches_its_frame_once(self):
        """The state pushed for the page's own change asks for no second frame."""
        self.reset(blur=2)
        wait_for(lambda: self.js("return window.lensmist.streaming === true"), "the event stream")
        for blur in (3, 4, 5):
            pushes = self.js("return window.lensmist.pushes")
            drawn = self.frames_drawn()
            self.js("const s = document.getElementById('control-4');"
                    "s.value = arguments[0]; s.dispatchEvent(new Event('input'));", blur)
            wait_for(lambda: self.js("return window.lensmist.pushes") > pushes,
                     "the pushed state")
            self.settle(drawn)
            # A fetch the push asked for would be in flight or drawn by now.
            time.sleep(0.3)
            self.assertEqual(self.js("return window.lensmist.busy"), 0)
            self.assertEqual(self.frames_drawn(), drawn + 1, f"blur {blur}")

    def test_dragging_pans_the_frame_without_moving_the_focus(self):
        self.reset()
        self.browser.find_element(By.ID, "zoom-one").click()
        before = self.js("return [window.lensmist.tx, window.lensmist.ty]")
        settings = self.preview.state()["settings"]
        frame = self.browser.find_element(By.ID, "frame")
        ActionChains(self.browser).move_to_element(frame).click_and_hold() \
            .move_by_offset(60, 25).release().perform()
        after = self.js("return [window.lensmist.tx, window.lensmist.ty]")
        self.assertEqual([round(a - b) for a, b in zip(after, before)], [60, 25])
        self.assertEqual(self.preview.state()["settings"], settings)
        self.browser.find_element(By.ID, "zoom-fit").click()

    def test_the_focus_area_field_holds_single_precision(self):
        self.reset()
        self.set_float(3, 0.1)
        wait_for(lambda: self.preview.state()["settings"]["focusArea"] != 4, "the new value")
        as_float = struct.unpack("<f", struct.pack("<f", 0.1))[0]
        self.assertEqual(self.preview.state()["settings"]["focusArea"], as_float)
        self.assertEqual(self.control(3).get_attribute("value"), "0.1")

    def test_choosing_an_object_focuses_on_it(self):
        self.reset()
        drawn = self.frames_drawn()
        Select(self.browser.find_element(By.ID, "focus-object")).select_by_visible_text("Monkey")
        self.settle(drawn)
        settings = self.preview.state()["settings"]
        self.assertEqual((settings["nearName"], settings["farName"]), ("Monkey", "Monkey"))
        self.assertEqual(Select(self.control(1)).first_selected_option.text, "Monkey")

    def test_render_is_byte_identical_to_lensmist_render(self):
        self.reset(near="Monkey", far="Cone", focus_area=4, blur=8)
        rendered = self.render_and_wait()
        reference = render_reference(self.folder, "ref-named.png", "--near", "Monkey", "--far",
                                     "Cone", "--focus-area", "4", "--blur", "8")
        self.assertEqual(rendered, reference)

        # A clicked focus point renders as --near-depth and --far-depth do; the page
        # shows that command line.
        self.click_pixel(*MONKEY)
        rendered = self.render_and_wait()
        command = shlex.split(self.browser.find_element(By.ID, "command")
                              .get_attribute("textContent"))
        self.assertEqual(command[:2], ["lensmist", "render"])
        self.assertIn("--near-depth", command)
        out = command.index("-o")
        command[out + 1] = os.path.join(self.folder, "ref-command.png")
        subprocess.run([TOOL, *command[1:], "-q"], check=True)
        with open(command[out + 1], "rb") as file:
            self.assertEqual(rendered, file.read())

    def test_saved_settings_are_those_settings_write_gives_and_reproduce_the_render(self):
        for format in ("binary", "text"):
            with self.subTest(format=format):
                self.reset(near="Crate", far="Ring", focus_area=2.5, blur=6)
                rendered = self.render_and_wait()
                self.browser.find_element(
                    By.CSS_SELECTOR, f"input[name=format][value={format}]").click()
                self.browser.find_element(By.ID, "save").click()
                message = self.browser.find_element(By.ID, "save-message")
                wait_for(lambda: message.get_attribute("data-state") in ("done", "failed") and
                         self.saved in message.text, "the save")
                self.assertEqual(message.get_attribute("data-state"), "done", message.text)
                with open(self.saved, "rb") as file:
                    block = file.read()
                self.assertEqual(len(block) == 524, format == "binary")
                written = os.path.join(self.folder, f"written-{format}")
                subprocess.run([TOOL, "settings", "write", written, "--near", "Crate", "--far",
                                "Ring", "--focus-area", "2.5", "--blur", "6",
                                *(["--text"] if format == "text" else [])],
                               check=True, capture_output=True)
                with open(written, "rb") as file:
                    self.assertEqual(block, file.read(), "the block `lensmist settings write` gives")
                again = render_reference(self.folder, f"ref-{format}.png", "--settings",
                                         self.saved)
                self.assertEqual(again, rendered)
                self.js("document.getElementById('save-message').dataset.state = ''")

    def test_cancel_goes_back_to_the_instance_and_ok_writes_into_it(self):
        self.reset(near="Monkey", far="Cone", focus_area=4, blur=8)
        self.browser.find_element(By.ID, "panel-ok").click()
        wait_for(lambda: self.js("return window.lensmist.busy === 0"), "OK")
        self.choose(1, "Tower")
        drawn = self.frames_drawn()
        self.browser.find_element(By.ID, "panel-cancel").click()
        self.settle(drawn)
        self.assertEqual(Select(self.control(1)).first_selected_option.text, "Monkey")
        self.assertEqual(self.preview.state()["settings"]["nearName"], "Monkey")


class PreviewSequenceTest(unittest.TestCase):
    """A sequence: the frame slider, each frame shown and focused at its own time."""

    SEQUENCE = os.path.join(SAMPLES, "sequence")

    def test_the_slider_shows_each_frame_at_its_time_and_render_matches_the_command_line(self):
        folder = temp_folder(self)
        output = os.path.join(folder, "out.####.png")
        preview = Preview(folder, "--frames", "1-12", "--frame", "7", "--near", "Monkey",
                          "--far", "Monkey", output=output,
                          inputs=(os.path.join(self.SEQUENCE, "color.####.png"),
                                  os.path.join(self.SEQUENCE, "depth.%04d.exr"),
                                  "--scene", os.path.join(self.SEQUENCE, "scene.json")))
        browser = None
        try:
            browser = start_browser()
            browser.get(preview.url)
            wait_for(lambda: browser.execute_script("return window.lensmist.ready === true"),
                     "the page to load its first frame")
            slider = browser.find_element(By.ID, "frame-slider")
            self.assertTrue(slider.is_displayed())
            self.assertEqual((slider.get_attribute("min"), slider.get_attribute("max"),
                              slider.get_attribute("value")), ("0", "11", "6"))
            self.assertIn("frame 7", browser.find_element(By.ID, "frame-label").text)
            # The Monkey moves away: about 13.2 at frame 7, 5 at frame 1.
            self.assertAlmostEqual(preview.state()["settings"]["nearDepth"], 13.18, places=2)

            browser.find_element(By.ID, "render").click()
            message = browser.find_element(By.ID, "render-message")
            wait_for(lambda: int(message.get_attribute("data-serial") or 0) > 0 and
                     message.get_attribute("data-state") != "running", "the render to finish")
            self.assertEqual(message.get_attribute("data-state"), "done", message.text)
            with open(os.path.join(folder, "out.0007.png"), "rb") as file:
                rendered = file.read()
            command = shlex.split(browser.find_element(By.ID, "command")
                                  .get_attribute("textContent"))
            self.assertEqual(command[command.index("--frames") + 1], "7")
            out = command.index("-o")
            command[out + 1] = os.path.join(folder, "ref.####.png")
            subprocess.run([TOOL, *command[1:], "-q"], check=True)
            with open(os.path.join(folder, "ref.0007.png"), "rb") as file:
                self.assertEqual(rendered, file.read())

            browser.execute_script("arguments[0].value = '0';"
                                   "arguments[0].dispatchEvent(new Event('change'));", slider)
            wait_for(lambda: browser.execute_script(
                "return window.lensmist.frameShown === 0 && window.lensmist.busy === 0"),
                "frame 1 and its depth pass")
            state = preview.state()
            self.assertEqual(state["frame"], 0)
            self.assertEqual(state["settings"]["nearDepth"], 5.0)
            self.assertIn("frame 1", browser.find_element(By.ID, "frame-label").text)
        finally:
            if browser is not None:
                browser.quit()
            self.assertEqual(preview.stop()[0], 0)


class PreviewJobsTest(unittest.TestCase):
    """Renders long enough to follow, on a frame of 4000 x 3000: what the page says while they run,
    Cancel render, and the server stopped under them."""

    @classmethod
    def setUpClass(cls):
        cls.folder = temp_folder(cls)
        cls.color, cls.depth = write_big_frame(cls.folder, 4000, 3000)
        cls.scene = os.path.join(cls.folder, "scene.json")
        with open(cls.scene, "w") as file:
            json.dump({"cameras": [{"name": "Camera", "position": [0, 0, 0]}],
                       "objects": [{"name": "Card", "position": [0, 0, 5]}]}, file)
        cls.settings = os.path.join(cls.folder, "settings.txt")
        write_text_settings(cls.settings, 0.0, 10, "Card", "Card")

    def start(self, tabs=1):
        # The module's own pass, which a cancel stops at its next progress step.
        preview = Preview(self.folder, "--settings", self.settings, "--engine", "module",
                          inputs=(self.color, self.depth, "--scene", self.scene))
        browser = None
        try:
            browser = start_browser()
            handles = []
            for tab in range(tabs):
                if tab > 0:
                    browser.switch_to.new_window("tab")
                browser.get(preview.url)
                wait_for(lambda: browser.execute_script(
                    "return window.lensmist.ready === true && window.lensmist.streaming === true"),
                    "the page", 60)
                handles.append(browser.current_window_handle)
        except BaseException:
            if browser is not None:
                browser.quit()
            preview.stop()
            raise
        self.addCleanup(browser.quit)
        return preview, browser, handles

    def test_while_a_render_runs_the_panel_is_locked_saying_why_and_cancel_stops_it(self):
        preview, browser, _ = self.start()
        try:
            focus = preview.state()["settings"]
            # What the page shows the moment it learns that the render runs, and
            # what a click on the frame does then, taken inside the page itself.
            browser.execute_script("""
                const $ = (id) => document.getElementById(id);
                const ids = ['control-1', 'control-3', 'control-4', 'focus-object', 'panel-ok',
                             'render', 'save'];
                new MutationObserver((_, observer) => {
                    if ($('render-message').dataset.state !== 'running') return;
                    observer.disconnect();
                    const seen = {busy: $('busy').hidden ? '' : $('busy').textContent,
                                  message: $('render-message').textContent,
                                  controls: ids.map((id) => [id, $(id).disabled, $(id).title])};
                    const frame = $('frame').getBoundingClientRect();
                    const at = {clientX: frame.left + 5, clientY: frame.top + 5, button: 0,
                                bubbles: true};
                    const before = window.lensmist.busy;
                    $('frame').dispatchEvent(new MouseEvent('mousedown', at));
                    $('frame').dispatchEvent(new MouseEvent('mouseup', at));
                    seen.status = $('status').textContent;
                    seen.requests = window.lensmist.busy - before;
                    window.seenWhileRunning = seen;
                }).observe($('render-message'), {attributes: true});""")
            browser.find_element(By.ID, "render").click()
            seen = wait_for(lambda: browser.execute_script("return window.seenWhileRunning"),
                            "the running render on the page")
            status, body = preview.request("POST", "/api/focus", b'{"x": 5, "y": 5}')
            browser.find_element(By.ID, "render-cancel").click()

            self.assertRegex(seen["message"], r"^Rendering: \d+%")
            self.assertIn("until the render ends", seen["busy"])
            for element, disabled, title in seen["controls"]:
                with self.subTest(element=element):
                    self.assertTrue(disabled)
                    self.assertIn("until the render ends", title)
            # The click on the frame was refused at once, not sent nor kept for later.
            self.assertIn("until the render ends", seen["status"])
            self.assertEqual(seen["requests"], 0)
            self.assertEqual(status, 409)
            self.assertIn("until the render ends", json.loads(body)["error"])

            message = browser.find_element(By.ID, "render-message")
            wait_for(lambda: message.get_attribute("data-state") == "cancelled",
                     "the render to stop", 60)
            self.assertIn("nothing was written", message.text)
            self.assertFalse(os.path.exists(preview.output))
            wait_for(lambda: browser.find_element(By.ID, "control-4").is_enabled(),
                     "the panel to open again")
            self.assertFalse(browser.find_element(By.ID, "busy").is_displayed())
            self.assertEqual(preview.state()["settings"], focus, "the click changed nothing")
        finally:
            self.assertEqual(preview.stop()[0], 0)

    def test_a_stopped_server_is_told_on_every_page_and_in_the_terminal(self):
        preview, browser, tabs = self.start(tabs=2)
        status, body = preview.request("POST", "/api/render", b"{}")
        self.assertEqual(status, 200, body)
        stopped = time.time()
        code, out, _ = preview.stop()
        self.assertEqual(code, 0)
        for tab in tabs:
            browser.switch_to.window(tab)
            notice = browser.find_element(By.ID, "stopped")
            wait_for(notice.is_displayed, "the stopped notice", 5)
            self.assertIn("The preview has stopped", notice.text)
            self.assertIn("cancelled", notice.text)
            self.assertIn("nothing was written", notice.text)
            self.assertIn("open the address it prints", notice.text)
            self.assertFalse(browser.find_element(By.ID, "render").is_enabled())
            told = browser.execute_script("return window.lensmist.stoppedAt") / 1000.0
            self.assertLess(told - stopped, 2.0, "told within 2 s of Ctrl-C")
        self.assertRegex(out, r"lensmist preview: stopped; the render that was running: "
                              r"cancelled with \d+% of it done; nothing was written")
        self.assertFalse(os.path.exists(preview.output))


class PreviewServerTest(unittest.TestCase):
    """The server's answers without a browser."""

    @classmethod
    def setUpClass(cls):
        cls.folder = temp_folder(cls)
        cls.preview = Preview(cls.folder)

    @classmethod
    def tearDownClass(cls):
        code, out, err = cls.preview.stop()
        assert code == 0, f"lensmist preview ended with {code}: {err}"
        assert "stopped" in out

    def test_requests_without_the_token_are_refused(self):
        p = self.preview
        for method, path, body in [("GET", "/", None), ("GET", "/app.js", None),
                                   ("GET", "/api/state", None), ("GET", "/api/frame", None),
                                   ("GET", "/api/depth", None), ("GET", "/no-such-page", None),
                                   ("POST", "/api/render", b"{}"),
                                   ("POST", "/api/save", b'{"format":"binary"}')]:
            for token in (None, "", "0" * 32, p.token[:-1], p.token + "0"):
                with self.subTest(method=method, path=path, token=token):
                    status, _ = p.request(method, path, body, token=token)
                    self.assertEqual(status, 403)
        self.assertFalse(os.path.exists(p.output))
        status, _ = p.request("GET", f"/?token={p.token}", token=None)
        self.assertEqual(status, 200)

    def test_a_stale_or_wrong_token_gets_a_page_that_says_where_the_address_is(self):
        p = self.preview
        for token in ("0" * 32, p.token[:-1], ""):
            with self.subTest(token=token):
                status, body = p.request("GET", f"/?token={token}", token=None,
                                         headers={"Accept": "text/html"})
                self.assertEqual(status, 403)
                page = body.decode()
                self.assertTrue(page.startswith("<!doctype html>"), page[:80])
                self.assertIn("changes each time", page)
                self.assertIn("in the terminal that started the preview", page)
                self.assertNotIn(p.token, page)
        status, body = p.request("GET", "/api/state", token="0" * 32)
        self.assertEqual((status, json.loads(body)["error"]),
                         (403, "this address needs the preview's token"))

    def test_pushed_changes_are_bounded(self):
        p = self.preview
        streams = []
        try:
            for _ in range(4):
                connection = http.client.HTTPConnection("127.0.0.1", p.port, timeout=10)
                connection.request("GET", "/api/events", headers={"X-Lensmist-Token": p.token})
                response = connection.getresponse()
                self.assertEqual(response.status, 200)
                self.assertEqual(response.getheader("Content-Type"), "text/event-stream")
                self.assertEqual(response.read(len(b"event: state\n")), b"event: state\n")
                streams.append((connection, response))  # its socket would close with the answer
            status, body = p.request("GET", "/api/events")
            self.assertEqual(status, 503, "a fifth stream would hold one more of the server's threads")
            # The others are still answered meanwhile.
            self.assertEqual(p.state()["width"], 640)
        finally:
            for connection, response in streams:
                response.close()
                connection.close()

    def test_unknown_malformed_and_oversized_requests(self):
        p = self.preview
        cases = [
            ("GET", "/etc/passwd", None, 404),
            ("GET", "/../../etc/passwd", None, 404),
            ("GET", "/api/frame?view=../../x", None, 400),
            ("POST", "/api/control", b"{not json", 400),
            ("POST", "/api/control", b"[1, 2]", 400),
            ("POST", "/api/control", b'{"number": "one", "value": 1}', 400),
            ("POST", "/api/control", b'{"number": 4, "value": 11}', 409),
            ("POST", "/api/control", b'{"number": 9, "value": 1}', 409),
            ("POST", "/api/focus", b'{"x": -1, "y": 0}', 409),
            ("POST", "/api/focus", b'{"x": 1.5, "y": 0}', 400),
            ("POST", "/api/save", b'{"format": "/tmp/elsewhere"}', 400),
            ("POST", "/api/panel", b"{}", 400),
            ("POST", "/api/control", b'{"number": 4, "value": 1, "pad": "' + b"x" * 40000 + b'"}',
             413),
        ]
        for method, path, body, expected in cases:
            with self.subTest(path=path, body=body[:40] if body else None):
                status, answer = p.request(method, path, body)
                self.assertEqual(status, expected, answer[:200])
        # Still serving after all of them.
        self.assertEqual(p.state()["controls"][3]["label"], "Amount of blur")

    def test_malformed_http_does_not_end_the_server(self):
        with socket.create_connection(("127.0.0.1", self.preview.port), timeout=5) as raw:
            raw.sendall(b"NONSENSE \x00\x01\x02\r\n\r\n")
            answer = raw.recv(100)
        self.assertTrue(answer.startswith(b"HTTP/1.1 4"), answer)
        self.assertEqual(self.preview.state()["width"], 640)

    def test_the_server_answers_on_127_0_0_1_only(self):
        port = self.preview.port
        for family, host in [(socket.AF_INET, "127.0.0.2"), (socket.AF_INET, "127.1.2.3"),
                             (socket.AF_INET6, "::1")]:
            with self.subTest(host=host):
                with socket.socket(family, socket.SOCK_STREAM) as probe:
                    probe.settimeout(2)
                    self.assertNotEqual(probe.connect_ex((host, port)), 0)
        # The only listening socket on that port is bound to 127.0.0.1.
        listening = []
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as file:
                for line in file.readlines()[1:]:
                    local, state = line.split()[1], line.split()[3]
                    if state == "0A" and int(local.split(":")[1], 16) == port:
                        listening.append(local.split(":")[0])
        self.assertEqual(listening, ["0100007F"])


class PreviewRefusedValuesTest(unittest.TestCase):
    def test_settings_render_would_refuse_hold_render_save_and_the_command_line(self):
        folder = temp_folder(self)
        settings = os.path.join(folder, "negative.txt")
        write_text_settings(settings, -5.0, 8, "Monkey", "Cone")
        preview = Preview(folder, "--settings", settings)
        try:
            wait_for(lambda: preview.state()["panelOpen"], "the module's panel")
            state = preview.state()
            words = ('Depth of focus area: "-5": it needs 0 or more (a depth; a negative one would '
                     "blur no pixel)")
            self.assertEqual(state["refused"], words)
            self.assertEqual(state["command"], "")
            for path, body in (("/api/render", b"{}"), ("/api/save", b'{"format": "text"}')):
                with self.subTest(path=path):
                    status, answer = preview.request("POST", path, body)
                    self.assertEqual((status, json.loads(answer)["error"]), (409, words))
            self.assertFalse(os.path.exists(preview.output))
            status, _ = preview.request("POST", "/api/control", b'{"number": 3, "text": "1.5"}')
            self.assertEqual(status, 200)
            state = preview.state()
            self.assertEqual(state["refused"], "")
            # The command line shown then runs, and gives what Render writes.
            command = shlex.split(state["command"])
            command[command.index("-o") + 1] = os.path.join(folder, "from-command.png")
            run = subprocess.run([TOOL, *command[1:], "-q"], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            job = preview.render()
            self.assertEqual(job["state"], "done", job["message"])
            with open(preview.output, "rb") as rendered, \
                    open(os.path.join(folder, "from-command.png"), "rb") as reference:
                self.assertEqual(rendered.read(), reference.read())
        finally:
            self.assertEqual(preview.stop()[0], 0)


class PreviewWarningsTest(unittest.TestCase):
    def test_the_state_holds_the_warnings_render_gives_in_its_words(self):
        folder = temp_folder(self)
        color, depth = os.path.join(folder, "small.png"), os.path.join(folder, "small.exr")
        write_png(color, 16, 12, lambda x, y: (x * 16, y * 20, 90, 255))
        write_depth_exr(depth, 16, 12, lambda x, y: float("nan") if (x, y) == (3, 4) else 2.0 + x)
        scene = os.path.join(folder, "scene.json")
        with open(scene, "w") as file:
            json.dump({"cameras": [{"name": "Camera", "position": [0, 0, 0]}],
                       "objects": [{"name": "Close", "position": [0, 0, 0.5]},
                                   {"name": "Middle", "position": [0, 0, 9]}]}, file)
        settings = os.path.join(folder, "settings.txt")
        write_text_settings(settings, 1.0, 4, "Close", "Middle")
        preview = Preview(folder, "--settings", settings, inputs=(color, depth, "--scene", scene))
        try:
            wait_for(lambda: preview.state()["panelOpen"], "the module's panel")
            warnings = preview.state()["warnings"]
        finally:
            self.assertEqual(preview.stop()[0], 0)
        self.assertEqual(len(warnings), 2, warnings)
        self.assertTrue(warnings[0].startswith('the near focus object "Close" lies outside the '
                                               "depth pass's range"), warnings)
        self.assertTrue(warnings[1].startswith("the depth pass holds NaN"), warnings)
        run = subprocess.run([TOOL, "render", color, depth, "--scene", scene, "--settings",
                              settings, "-o", os.path.join(folder, "out.png")],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        for warning in warnings:
            self.assertIn(warning, run.stderr)


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class PreviewAttackTest(unittest.TestCase):
    """Hostile clients on 127.0.0.1, each attack bounded in count and time: the
    server's memory stays bounded and a request with the token is still served."""

    GROWTH_KIB = 64 * 1024
    REQUEST_DEADLINE = 10  # seconds the server gives a request to arrive

    @classmethod
    def setUpClass(cls):
        cls.folder = temp_folder(cls)
        # A frame larger than the sockets' buffers, to hold a slow reader's answer.
        width, height = 2048, 1024
        cls.color = os.path.join(cls.folder, "color.png")
        row = b"\0" + bytes([40, 80, 120, 255]) * width
        with open(cls.color, "wb") as file:
            def chunk(kind, data):
                return (struct.pack(">I", len(data)) + kind + data +
                        struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
            file.write(b"\x89PNG\r\n\x1a\n" +
                       chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                       chunk(b"IDAT", zlib.compress(row * height, 1)) + chunk(b"IEND", b""))
        cls.depth = os.path.join(cls.folder, "depth.exr")
        write_depth_exr(cls.depth, width, height, lambda x, y: 5.0)
        cls.preview = Preview(cls.folder, inputs=(cls.color, cls.depth))
        cls.frame_bytes = 8 + width * height * 4
        status, body = cls.preview.request("GET", "/api/frame?view=input")
        assert status == 200 and len(body) == cls.frame_bytes, (status, len(body))
        cls.baseline = resident_kib(cls.preview.process.pid)

    @classmethod
    def tearDownClass(cls):
        code, _, err = cls.preview.stop()
        assert code == 0, f"lensmist preview ended with {code}: {err}"

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.preview.port), timeout=5)

    def assert_still_serving(self):
        started = time.monotonic()
        self.assertEqual(self.preview.state()["width"], 2048)
        self.assertLess(time.monotonic() - started, 5, "a request with the token waited")
        self.assertLess(resident_kib(self.preview.process.pid), self.baseline + self.GROWTH_KIB)

    def test_a_flood_of_header_lines_is_cut_short(self):
        with self.connect() as raw:
            raw.sendall(b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.preview.port)
            sent = 0
            lines = b"X-Filler: y\r\n" * 10000
            try:
                for _ in range(800):  # up to 8,000,000 lines
                    raw.sendall(lines)
                    sent += 1
            except OSError:
                pass
            self.assertLess(sent, 800, "the server read every line")
        self.assert_still_serving()

    def test_oversized_and_chunked_bodies_are_refused_with_the_token(self):
        p = self.preview
        for headers in ({"Transfer-Encoding": "chunked"}, {"Content-Length": str(64 << 20)}):
            with self.subTest(headers=headers), self.connect() as raw:
                head = "".join(f"{k}: {v}\r\n" for k, v in headers.items())
                raw.sendall(f"POST /api/control HTTP/1.1\r\nHost: 127.0.0.1:{p.port}\r\n"
                            f"X-Lensmist-Token: {p.token}\r\n{head}\r\n".encode())
                try:
                    block = b"4000\r\n" + b"x" * 0x4000 + b"\r\n"
                    for _ in range(4096):  # up to 64 MiB
                        raw.sendall(block)
                except OSError:
                    pass
                answer = raw.recv(200)
                self.assertTrue(answer.startswith(b"HTTP/1.1 41"), answer)
        self.assert_still_serving()

    def test_long_request_lines_and_headers_are_refused_before_the_token(self):
        p = self.preview
        for request, expected in [
                (b"GET /api/state?" + b"x" * 9000 + b" HTTP/1.1\r\n", b"414"),
                (b"GET /api/state HTTP/1.1\r\nX-Long: " + b"x" * 20000 + b"\r\n", b"431"),
                (b"GET /api/state HTTP/1.1\r\n" + b"X: y\r\n" * 70, b"431")]:
            with self.subTest(expected=expected), self.connect() as raw:
                raw.sendall(request)
                self.assertTrue(raw.recv(100).startswith(b"HTTP/1.1 " + expected))
        self.assert_still_serving()

    def test_slow_senders_are_dropped_at_the_deadline_and_others_served_meanwhile(self):
        slow = [self.connect() for _ in range(40)]
        try:
            for raw in slow:
                raw.sendall(b"GET /api/state HTTP/1.1\r\n")
            started = time.monotonic()
            closed = set()
            while time.monotonic() - started < self.REQUEST_DEADLINE + 5 and len(closed) < len(slow):
                for index, raw in enumerate(slow):
                    if index in closed:
                        continue
                    try:
                        raw.sendall(b"X-Slow: 1\r\n")
                        raw.setblocking(False)
                        try:
                            if raw.recv(100) is not None:
                                closed.add(index)
                        except BlockingIOError:
                            pass
                        raw.setblocking(True)
                    except OSError:
                        closed.add(index)
                self.assert_still_serving()
                time.sleep(0.5)
            self.assertEqual(len(closed), len(slow), "slow requests were kept past the deadline")
            self.assertGreater(time.monotonic() - started, self.REQUEST_DEADLINE - 2)
        finally:
            for raw in slow:
                raw.close()

    def test_many_idle_connections_leave_room_for_the_token(self):
        idle = []
        try:
            for _ in range(300):
                idle.append(self.connect())
            self.assert_still_serving()
        finally:
            for raw in idle:
                raw.close()

    def test_a_reader_that_does_not_read_is_cut_off(self):
        p = self.preview
        readers = []
        try:
            for _ in range(3):
                raw = socket.socket()
                raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                raw.settimeout(5)
                raw.connect(("127.0.0.1", p.port))
                raw.sendall(f"GET /api/frame?view=input HTTP/1.1\r\nHost: 127.0.0.1:{p.port}\r\n"
                            f"X-Lensmist-Token: {p.token}\r\n\r\n".encode())
                readers.append(raw)
            started = time.monotonic()
            while time.monotonic() - started < 16:
                self.assert_still_serving()
                time.sleep(1)
            for raw in readers:
                got = 0
                try:
                    while True:
                        data = raw.recv(1 << 20)
                        if not data:
                            break
                        got += len(data)
                except OSError:
                    pass
                self.assertLess(got, self.frame_bytes, "the whole frame was held for a reader")
        finally:
            for raw in readers:
                raw.close()

    def test_ctrl_c_does_not_wait_for_a_reader_that_does_not_read(self):
        preview = Preview(self.folder, inputs=(self.color, self.depth))
        readers = []
        try:
            for _ in range(2):
                raw = socket.socket()
                raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                raw.connect(("127.0.0.1", preview.port))
                raw.sendall(f"GET /api/frame?view=input HTTP/1.1\r\n"
                            f"Host: 127.0.0.1:{preview.port}\r\n"
                            f"X-Lensmist-Token: {preview.token}\r\n\r\n".encode())
                readers.append(raw)
            time.sleep(0.5)
            started = time.monotonic()
            code, out, _ = preview.stop()
            self.assertEqual(code, 0)
            self.assertIn("stopped", out)
            self.assertLess(time.monotonic() - started, self.REQUEST_DEADLINE - 1,
                            "the preview waited for the reader's deadline")
        finally:
            for raw in readers:
                raw.close()

    def test_other_hosts_and_other_sites_are_refused(self):
        p = self.preview
        for method, body, headers, expected in [
                ("GET", None, {"Host": "evil.example:%d" % p.port}, 421),
                ("GET", None, {"Host": "127.0.0.1"}, 421),
                ("POST", b"{}", {"Origin": "http://evil.example"}, 403),
                ("POST", b"{}", {"Origin": "null"}, 403),
                ("POST", b"{}", {"Origin": f"http://127.0.0.1:{p.port}"}, 200),
                ("GET", None, {"Host": f"localhost:{p.port}"}, 200)]:
            with self.subTest(headers=headers):
                path = "/api/state" if method == "GET" else "/api/render/cancel"
                connection = http.client.HTTPConnection("127.0.0.1", p.port, timeout=10)
                try:
                    connection.putrequest(method, path, skip_host="Host" in headers)
                    for name, value in {**headers, "X-Lensmist-Token": p.token}.items():
                        connection.putheader(name, value)
                    if body is not None:
                        connection.putheader("Content-Length", str(len(body)))
                    connection.endheaders(body)
                    self.assertEqual(connection.getresponse().status, expected)
                finally:
                    connection.close()


class PreviewStreamsBesideTheGateTest(unittest.TestCase):
    """The pages' event streams live longer than an answer may take to be
    written, and take none of the threads the other requests are served on."""

    ANSWER_DEADLINE = 10  # seconds the server gives an answer to be written

    def open_stream(self, preview):
        raw = socket.create_connection(("127.0.0.1", preview.port), timeout=5)
        raw.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{preview.port}\r\n"
                    f"X-Lensmist-Token: {preview.token}\r\n\r\n".encode())
        return raw

    def read_until(self, raw, text, seconds):
        got = b""
        deadline = time.monotonic() + seconds
        while text not in got and time.monotonic() < deadline:
            raw.settimeout(max(0.05, deadline - time.monotonic()))
            try:
                data = raw.recv(65536)
            except socket.timeout:
                break
            if not data:
                break
            got += data
        return got

    def test_streams_outlast_the_answer_deadline_beside_busy_serving_threads(self):
        preview = Preview(temp_folder(self))
        streams, polls = [], []
        try:
            for _ in range(4):
                raw = self.open_stream(preview)
                self.assertIn(b"event: state", self.read_until(raw, b"event: state", 5))
                streams.append(raw)
            # Seven of the eight serving threads wait for a render that never comes.
            job = preview.state()["render"]
            for _ in range(7):
                raw = socket.create_connection(("127.0.0.1", preview.port), timeout=5)
                raw.sendall(f"GET /api/render/progress?serial={job['serial']}&permille="
                            f"{job['permille']}&state={job['state']} HTTP/1.1\r\n"
                            f"Host: 127.0.0.1:{preview.port}\r\n"
                            f"X-Lensmist-Token: {preview.token}\r\n\r\n".encode())
                polls.append(raw)
            time.sleep(0.5)
            started = time.monotonic()
            self.assertEqual(preview.state()["width"], 640)
            self.assertLess(time.monotonic() - started, 5, "the streams held a serving thread")
            status, _ = preview.request("GET", "/api/events")
            self.assertEqual(status, 503, "a fifth stream")
            # Past the answer's deadline every stream still gets the server's word.
            time.sleep(self.ANSWER_DEADLINE + 1)
            for raw in streams:
                self.read_until(raw, b"\0", 0.3)  # what came meanwhile
                self.assertIn(b": alive", self.read_until(raw, b": alive", 3))
            code, out, _ = preview.stop()
            self.assertEqual(code, 0)
            for raw in streams:
                self.assertIn(b"event: stopped", self.read_until(raw, b"event: stopped", 3))
        finally:
            if preview.process.poll() is None:
                preview.stop()
            for raw in streams + polls:
                raw.close()


class PreviewOutputTest(unittest.TestCase):
    """Render writes -o as `lensmist render` writes it."""

    def test_render_writes_the_output_by_its_extension_through_links_keeping_its_mode(self):
        folder = temp_folder(self)
        target = os.path.join(folder, "target.png")
        link = os.path.join(folder, "link.png")
        with open(target, "wb") as file:
            file.write(b"old")
        os.chmod(target, 0o640)
        os.symlink("target.png", link)
        settings = os.path.join(folder, "settings.txt")
        write_text_settings(settings, 4.0, 8, "Monkey", "Cone")
        for output, written, reference in [
                (os.path.join(folder, "frame.exr"), os.path.join(folder, "frame.exr"), "ref.exr"),
                (link, target, "ref.png")]:
            with self.subTest(output=output):
                preview = Preview(folder, "--settings", settings, output=output)
                try:
                    job = preview.render()
                    self.assertEqual(job["state"], "done", job["message"])
                finally:
                    self.assertEqual(preview.stop()[0], 0)
                with open(written, "rb") as file:
                    self.assertEqual(file.read(),
                                     render_reference(folder, reference, "--settings", settings))
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.stat(target).st_mode & 0o777, 0o640)

    def test_outputs_render_could_not_write_as_a_file_are_refused_at_the_start(self):
        folder = temp_folder(self)
        fifo = os.path.join(folder, "frame.png")
        os.mkfifo(fifo)
        for output, message in [("-", "to a file only"), (fifo, "to a file only"),
                                (os.path.join(folder, "frame.bmp"), "is no format"),
                                (os.path.join(folder, "frame"), "has no extension")]:
            with self.subTest(output=output):
                run = subprocess.run([TOOL, "preview", COLOR, DEPTH, "-o", output],
                                     capture_output=True, text=True, timeout=WAIT)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(message, run.stderr)
                self.assertEqual(run.stdout, "", "no address is printed")


class PreviewCommandTest(unittest.TestCase):
    def test_outputs_that_would_replace_an_input_are_refused(self):
        for args in (["-o", COLOR], ["--save-settings", DEPTH]):
            with self.subTest(args=args):
                run = subprocess.run([TOOL, "preview", COLOR, DEPTH, *args],
                                     capture_output=True, text=True, timeout=WAIT)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn("would replace the input", run.stderr)

    def test_a_port_in_use_is_refused_and_a_chosen_free_one_is_taken(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            run = subprocess.run([TOOL, "preview", COLOR, DEPTH, "--port", str(port)],
                                 capture_output=True, text=True, timeout=WAIT)
            self.assertEqual(run.returncode, 2, run.stderr)
            self.assertIn(f"port {port} is in use", run.stderr)
        with socket.socket() as free:
            free.bind(("127.0.0.1", 0))
            port = free.getsockname()[1]
        preview = Preview(temp_folder(self), "--port", str(port))
        try:
            self.assertEqual(preview.port, port)
            # A second preview on the same port is refused, and never listens beside the first.
            run = subprocess.run([TOOL, "preview", COLOR, DEPTH, "--port", str(port)],
                                 capture_output=True, text=True, timeout=WAIT)
            self.assertEqual(run.returncode, 2, run.stderr)
            self.assertIn(f"port {port} is in use", run.stderr)
            self.assertEqual(run.stdout, "", "no address is printed")
            self.assertEqual(preview.state()["width"], 640)
        finally:
            self.assertEqual(preview.stop()[0], 0)

    def test_module_files_that_cannot_serve_are_refused_at_the_start(self):
        fakes = os.path.dirname(TOOL)
        for module, message in [(os.path.join(fakes, "fake_no_handler.so"), "has no"),
                                (os.path.join(fakes, "no-such-module.so"), "not found")]:
            with self.subTest(module=module):
                run = subprocess.run([TOOL, "preview", COLOR, DEPTH, "--module", module],
                                     capture_output=True, text=True, timeout=WAIT)
                self.assertEqual(run.returncode, 4, run.stderr)
                self.assertIn(message, run.stderr)
                self.assertEqual(run.stdout, "", "no address is printed")

    def test_open_hands_the_browser_a_private_page_and_the_token_shows_in_no_process(self):
        folder = temp_folder(self)
        opened = os.path.join(folder, "opened")
        opener = os.path.join(folder, "xdg-open")
        # The fake opener notes what it was given and stays, as a browser would.
        with open(opener, "w") as file:
            file.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > {shlex.quote(opened)}.part\n'
                       f'echo $$ > {shlex.quote(opened)}.pid\n'
                       f'mv {shlex.quote(opened)}.part {shlex.quote(opened)}\nexec sleep 30\n')
        os.chmod(opener, 0o755)
        path = os.environ.get("PATH", "")
        os.environ["PATH"] = folder + os.pathsep + path
        try:
            preview = Preview(folder, "--open")
        finally:
            os.environ["PATH"] = path
        try:
            wait_for(lambda: os.path.exists(opened), "xdg-open")
            with open(opened) as file:
                page = file.read().strip()
            self.assertNotIn(preview.token, page)
            info = os.stat(page)
            self.assertEqual(info.st_mode & 0o777, 0o600)
            self.assertEqual(os.stat(os.path.dirname(page)).st_mode & 0o777, 0o700)
            self.assertEqual(info.st_uid, os.getuid())
            with open(page) as file:
                self.assertIn(f'url={preview.url}"', file.read())
            # No command line or environment of any process holds the token.
            token = preview.token.encode()
            seen = 0
            for pid in filter(str.isdigit, os.listdir("/proc")):
                for part in ("cmdline", "environ"):
                    try:
                        with open(f"/proc/{pid}/{part}", "rb") as file:
                            held = file.read()
                    except OSError:
                        continue
                    seen += 1
                    self.assertNotIn(token, held, f"/proc/{pid}/{part}")
            self.assertGreater(seen, 2)
            # The browser's address bar gets there: the page leads to the preview.
            browser = start_browser()
            try:
                browser.get("file://" + page)
                wait_for(lambda: browser.execute_script(
                    "return !!window.lensmist && window.lensmist.ready === true"),
                    "the page to load through the redirect")
            finally:
                browser.quit()
        finally:
            with open(opened + ".pid") as file:
                os.kill(int(file.read()), signal.SIGTERM)
            self.assertEqual(preview.stop()[0], 0)
        self.assertFalse(os.path.exists(page), "the page is removed when the preview stops")

    def test_help_names_the_options(self):
        run = subprocess.run([TOOL, "preview", "--help"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0)
        for option in ("--port", "--open", "--settings", "--save-settings", "-o"):
            self.assertIn(option, run.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
