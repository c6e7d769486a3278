"""The preview's re-render latency as the page sees it, at 1920x1080 in headless
Chromium: from a change of the blur slider to the new frame drawn on the page
(the change's answer, the frame's fetch and its drawing).

Usage: /usr/bin/python3 bench/preview_page_bench.py [TOOL] [CHANGES]
(defaults: build/native/bin/lensmist and 20; median and worst are shown)
"""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "preview"))
import preview_page_test as page_test  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402

WIDTH, HEIGHT = 1920, 1080


def start_browser():
    """Chromium as a user runs it (headless, and without the sandbox as root); the tests'
    --disable-dev-shm-usage would pass each frame through a file instead of shared memory."""
    options = webdriver.ChromeOptions()
    for argument in ["--headless=new", "--no-sandbox", "--window-size=1400,1000"]:
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def main():
    page_test.TOOL = sys.argv[1] if len(sys.argv) > 1 else "build/native/bin/lensmist"
    changes = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    folder = tempfile.mkdtemp(prefix="lensmist-page-bench-")
    color, depth = os.path.join(folder, "color.png"), os.path.join(folder, "depth.exr")
    page_test.write_png(color, WIDTH, HEIGHT,
                        lambda x, y: ((x * 7) % 256, (y * 5) % 256, (x ^ y) % 256, 255))
    page_test.write_depth_exr(depth, WIDTH, HEIGHT, lambda x, y: 1.0 + x / 100.0)
    preview = page_test.Preview(folder, inputs=(color, depth))
    browser = None
    try:
        browser = start_browser()
        browser.get(preview.url)
        page_test.wait_for(lambda: browser.execute_script("return window.lensmist.ready === true"),
                           "the page's first frame", 60)
        latencies, parts = [], []
        for change in range(changes):
            drawn = browser.execute_script("return window.lensmist.framesDrawn")
            browser.execute_script(
                "const s = document.getElementById('control-4');"
                "s.value = arguments[0]; s.dispatchEvent(new Event('input'));",
                2 + change % 9)
            page_test.wait_for(lambda: browser.execute_script(
                "return window.lensmist.framesDrawn > arguments[0] && "
                "window.lensmist.busy === 0", drawn), "the new frame", 60)
            latencies.append(browser.execute_script("return window.lensmist.lastLatency"))
            parts.append(browser.execute_script("return window.lensmist.lastParts"))
            time.sleep(0.05)
    finally:
        if browser is not None:
            browser.quit()
        preview.stop()

    def part(name):
        return statistics.median(p[name] for p in parts)

    print(f"preview page at {WIDTH}x{HEIGHT}, {changes} changes of the blur slider")
    print(f"  change to frame drawn: median {statistics.median(latencies):7.1f} ms, "
          f"worst {max(latencies):7.1f} ms (target 150)")
    print(f"  medians: change answered {part('change'):.1f} ms, frame fetched "
          f"{part('fetch'):.1f} ms, drawn {part('draw'):.1f} ms")


if __name__ == "__main__":
    main()
