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
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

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
                "GET", f"/api/render/progress?serial={job['serial']}&steps={job['steps']}"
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


def write_depth_exr(path, width, height, depth):
    """An uncompressed scanline OpenEXR file with one float channel Z."""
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
        for y in range(height):
            file.write(struct.pack("<ii", y, 4 * width) +
                       struct.pack(f"<{width}f", *(depth(x, y) for x in range(width))))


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
        cls.folder = tempfile.mkdtemp(prefix="lensmist-preview-")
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

    def click_pixel(self, x, y, shift=False):
        """Clicks image pixel (x, y) at 1:1 zoom; returns the pixel the page took."""
        self.browser.find_element(By.ID, "zoom-one").click()
        cx, cy = self.js("""
            const c = document.getElementById('frame');
            const r = c.getBoundingClientRect();
            return [r.left + (arguments[0] + 0.5) * r.width / c.width,
                    r.top + (arguments[1] + 0.5) * r.height / c.height];""", x, y)
        drawn = self.frames_drawn()
        chain = ActionChains(self.browser)
        if shift:
            chain.key_down(Keys.SHIFT)
        # Pointer and key actions run tick by tick: the key source pauses while
        # the pointer moves, presses and releases, so Shift is held throughout.
        w3c = chain.w3c_actions
        w3c.pointer_action.move_to_location(int(cx), int(cy))
        w3c.pointer_action.pointer_down()
        w3c.pointer_action.pointer_up()
        for _ in range(3):
            w3c.key_action.pause(0)
        if shift:
            chain.key_up(Keys.SHIFT)
        chain.perform()
        self.settle(drawn)
        self.browser.find_element(By.ID, "zoom-fit").click()
        clicked = self.js("return window.lensmist.lastClick")
        self.assertEqual(clicked["widen"], shift)
        return clicked["x"], clicked["y"]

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

    def test_a_click_on_the_monkey_focuses_it_and_shift_click_widens(self):
        self.reset()
        x, y = MONKEY
        self.show("input")
        original = self.canvas_patch(x, y, 2)
        self.show("result")
        self.assertNotEqual(self.canvas_patch(x, y, 2), original, "the Monkey starts blurred")

        px, py = self.click_pixel(x, y)
        self.assertLessEqual(max(abs(px - x), abs(py - y)), 1)
        depth = self.preview.depth()[py * 640 + px]
        state = self.preview.state()
        self.assertEqual(state["settings"]["nearDepth"], depth)
        self.assertEqual(state["settings"]["farDepth"], depth)
        self.assertIn(f"{depth:.4g}"[:4], self.browser.find_element(By.ID, "near-depth").text)
        self.show("input")
        original = self.canvas_patch(px, py, 2)
        self.show("result")
        self.assertEqual(self.canvas_patch(px, py, 2), original,
                         "the preview's pixels on the Monkey are the input's")
        self.show("focus")
        self.assertEqual(self.canvas_patch(px, py, 0), [0, 0, 0, 255], "sharp is black")
        self.show("result")

        # Shift-click on the farther Cone moves only the far focus depth.
        depths = self.preview.depth()
        def on_cone(x, y):
            return all(CONE_DEPTH_RANGE[0] < depths[(y + dy) * 640 + x + dx] < CONE_DEPTH_RANGE[1]
                       for dx in (-2, 0, 2) for dy in (-2, 0, 2))
        cone = next((x, y) for y in range(100, 400) for x in range(100, 220) if on_cone(x, y))
        cx, cy = self.click_pixel(*cone, shift=True)
        widened = self.preview.state()["settings"]
        self.assertEqual(widened["nearDepth"], depth)
        self.assertEqual(widened["farDepth"], depths[cy * 640 + cx])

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
        folder = tempfile.mkdtemp(prefix="lensmist-preview-")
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


class PreviewRenderCancelTest(unittest.TestCase):
    """A render long enough to follow: progress pushed to the page, Cancel render."""

    def test_progress_reaches_the_page_and_cancel_stops_the_module(self):
        folder = tempfile.mkdtemp(prefix="lensmist-preview-")
        width, height = 1200, 900
        color, depth = os.path.join(folder, "big.png"), os.path.join(folder, "big.exr")
        write_png(color, width, height, lambda x, y: ((x * 7) % 256, (y * 5) % 256, (x ^ y) % 256, 255))
        write_depth_exr(depth, width, height, lambda x, y: 1.0 + x / 100.0)
        scene = os.path.join(folder, "scene.json")
        with open(scene, "w") as file:
            json.dump({"cameras": [{"name": "Camera", "position": [0, 0, 0]}],
                       "objects": [{"name": "Card", "position": [0, 0, 5]}]}, file)
        settings = os.path.join(folder, "settings.txt")
        write_text_settings(settings, 0.0, 10, "Card", "Card")
        preview = Preview(folder, "--settings", settings, "--engine", "module",
                          inputs=(color, depth, "--scene", scene))
        browser = None
        try:
            browser = start_browser()
            browser.get(preview.url)
            wait_for(lambda: browser.execute_script(
                "return !!document.getElementById('control-4') && "
                "!document.getElementById('render').disabled"), "the panel on the page")
            browser.find_element(By.ID, "render").click()
            progress = browser.find_element(By.ID, "render-progress")
            message = browser.find_element(By.ID, "render-message")
            wait_for(lambda: message.get_attribute("data-state") == "running" and
                     float(progress.get_attribute("value") or 0) >= 1, "pushed progress", 60)
            self.assertEqual(progress.get_attribute("max"), str(height // 10))
            browser.find_element(By.ID, "render-cancel").click()
            wait_for(lambda: message.get_attribute("data-state") == "cancelled",
                     "the render to stop", 60)
            self.assertIn("nothing was written", message.text)
            self.assertFalse(os.path.exists(preview.output))
            wait_for(lambda: preview.state()["panelOpen"], "the panel to open again")
        finally:
            if browser is not None:
                browser.quit()
            self.assertEqual(preview.stop()[0], 0)


class PreviewServerTest(unittest.TestCase):
    """The server's answers without a browser."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="lensmist-preview-")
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


class PreviewOutputTest(unittest.TestCase):
    """Render writes -o as `lensmist render` writes it."""

    def test_render_writes_the_output_by_its_extension_through_links_keeping_its_mode(self):
        folder = tempfile.mkdtemp(prefix="lensmist-preview-")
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
        folder = tempfile.mkdtemp(prefix="lensmist-preview-")
        fifo = os.path.join(folder, "frame.png")
        os.mkfifo(fifo)
        for output, message in [("-", "to a file only"), (fifo, "to a file only"),
                                (os.path.join(folder, "frame.jpg"), "is no format"),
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
            self.assertIn(f"cannot listen on 127.0.0.1 port {port}", run.stderr)
        with socket.socket() as free:
            free.bind(("127.0.0.1", 0))
            port = free.getsockname()[1]
        preview = Preview(tempfile.mkdtemp(prefix="lensmist-preview-"), "--port", str(port))
        try:
            self.assertEqual(preview.port, port)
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

    def test_open_hands_the_printed_address_to_the_desktops_opener(self):
        folder = tempfile.mkdtemp(prefix="lensmist-preview-")
        opened = os.path.join(folder, "opened")
        opener = os.path.join(folder, "xdg-open")
        with open(opener, "w") as file:
            file.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > {shlex.quote(opened)}\n')
        os.chmod(opener, 0o755)
        path = os.environ.get("PATH", "")
        os.environ["PATH"] = folder + os.pathsep + path
        try:
            preview = Preview(folder, "--open")
        finally:
            os.environ["PATH"] = path
        try:
            wait_for(lambda: os.path.exists(opened) and os.path.getsize(opened) > 0, "xdg-open")
            with open(opened) as file:
                self.assertEqual(file.read(), preview.url + "\n")
        finally:
            self.assertEqual(preview.stop()[0], 0)

    def test_help_names_the_options(self):
        run = subprocess.run([TOOL, "preview", "--help"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0)
        for option in ("--port", "--open", "--settings", "--save-settings", "-o"):
            self.assertIn(option, run.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
