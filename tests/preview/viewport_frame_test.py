"""`lensmist preview` of a frame too large to send whole, in headless Chromium:
the page asks for what its viewport shows at the size it shows it, and at 1:1
it shows exactly the pixels of the frame (the engine's result, or the input).

Run by ctest with LENSMIST_TOOL and LENSMIST_SAMPLES, as preview_page_test.py.
"""

import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import preview_page_test as page_test  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

WIDTH, HEIGHT = 2200, 1100  # above the 2^21 pixels the page takes whole


def color_at(x, y):
    return ((x * 7) % 256, (y * 5) % 256, (x ^ y) % 256, 255)


class ViewportFrameTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="lensmist-viewport-")
        color, depth = os.path.join(cls.folder, "color.png"), os.path.join(cls.folder, "depth.exr")
        page_test.write_png(color, WIDTH, HEIGHT, color_at)
        page_test.write_depth_exr(depth, WIDTH, HEIGHT, lambda x, y: 1.0 + x / 100.0)
        settings = os.path.join(cls.folder, "start.txt")
        page_test.write_text_settings(settings, 4.0, 6, "Cone", "Cone")
        cls.preview = page_test.Preview(cls.folder, "--settings", settings,
                                        inputs=(color, depth, "--scene", page_test.SCENE))
        try:
            cls.browser = page_test.start_browser()
        except AssertionError:
            cls.preview.stop()
            shutil.rmtree(cls.folder, ignore_errors=True)
            raise
        cls.browser.get(cls.preview.url)
        page_test.wait_for(lambda: cls.js("return window.lensmist.ready === true"),
                           "the page's first frame", 60)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        code, _, err = cls.preview.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)
        assert code == 0, f"lensmist preview ended with {code}: {err}"

    @classmethod
    def js(cls, script, *args):
        return cls.browser.execute_script(script, *args)

    def settle(self, drawn_before):
        page_test.wait_for(lambda: self.js("return window.lensmist.framesDrawn > arguments[0] && "
                                           "window.lensmist.busy === 0", drawn_before),
                           "the new frame")

    def frame_fetches(self):
        return self.js("""return performance.getEntriesByType('resource')
            .filter((e) => e.name.includes('/api/frame'))
            .map((e) => [e.name, e.decodedBodySize]);""")

    def block_on_screen(self):
        """16 x 16 canvas pixels at the viewport's centre, with their frame position."""
        return self.js("""
            const p = window.lensmist, v = document.getElementById('viewport');
            const x = Math.floor((v.clientWidth / 2 - p.tx) / p.scale);
            const y = Math.floor((v.clientHeight / 2 - p.ty) / p.scale);
            const data = document.getElementById('frame').getContext('2d')
                .getImageData(x, y, 16, 16).data;
            return [x, y, Array.from(data)];""")

    def whole_frame(self, view):
        status, body = self.preview.request("GET", f"/api/frame?view={view}")
        self.assertEqual(status, 200)
        width, height = struct.unpack("<II", body[:8])
        self.assertEqual((width, height), (WIDTH, HEIGHT))
        return body[8:]

    def test_a_fitted_view_sends_what_the_viewport_shows_at_its_size(self):
        self.assertEqual(self.js("const c = document.getElementById('frame');"
                                 "return [c.width, c.height];"), [WIDTH, HEIGHT])
        self.assertLess(self.js("return window.lensmist.scale"), 1.0)
        fetches = self.frame_fetches()
        self.assertTrue(fetches, "no frame was fetched")
        for name, size in fetches:
            self.assertIn("/api/frame-view?", name)
            self.assertLess(size, WIDTH * HEIGHT * 4 // 2, name)

    def test_at_one_to_one_the_page_shows_the_frames_own_pixels(self):
        drawn = self.js("return window.lensmist.framesDrawn")
        self.browser.find_element(By.ID, "zoom-one").click()
        self.settle(drawn)
        for view in ["result", "input"]:
            if self.js("return window.lensmist.view") != view:
                drawn = self.js("return window.lensmist.framesDrawn")
                self.browser.find_element(By.CSS_SELECTOR,
                                          f"input[name=view][value={view}]").click()
                self.settle(drawn)
            x, y, shown = self.block_on_screen()
            frame = self.whole_frame(view)
            expected = []
            for row in range(y, y + 16):
                start = (row * WIDTH + x) * 4
                expected.extend(frame[start:start + 16 * 4])
            self.assertEqual(shown, expected, f"{view} at {x}, {y}")
            if view == "input":
                self.assertEqual(shown[:4], list(color_at(x, y)))
            name, size = self.frame_fetches()[-1]
            self.assertIn("/api/frame-view?", name)
            self.assertLess(size, WIDTH * HEIGHT * 4 // 2, "only the part in view")


if __name__ == "__main__":
    unittest.main()
