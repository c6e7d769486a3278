"""The preview's re-render latency as the page sees it, at 1920x1080 and at
3840x2160 in headless Chromium: from a change of the blur slider to the new
frame drawn on the page (the change's answer, the frame's fetch and its
drawing), beside its target and beside the machine's bound: the frame's color
and depth read and its result written once at the memory bandwidth that
engine_bench --bandwidth measures in the same run.

Usage: /usr/bin/python3 bench/preview_page_bench.py [TOOL] [CHANGES]
(defaults: build/native/bin/lensmist and 20; median and worst are shown)
"""

import os
import statistics
import subprocess
import sys
import shutil
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "preview"))
import preview_page_test as page_test  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402

# Frame sizes and their targets (ms from a change to the frame drawn, median).
SIZES = [((1920, 1080), 150.0), ((3840, 2160), 50.0)]


def start_browser():
    """Chromium as a user runs it (headless, and without the sandbox as root); the tests'
    --disable-dev-shm-usage would pass each frame through a file instead of shared memory."""
    options = webdriver.ChromeOptions()
    for argument in ["--headless=new", "--no-sandbox", "--window-size=1400,1000"]:
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def bench_tool(tool, name):
    return os.path.join(os.path.dirname(os.path.abspath(tool)), name)


def scaled_inputs(tool, folder, width, height):
    """The sample still scaled up as engine_bench makes it (nearest neighbour)."""
    listing = subprocess.run([bench_tool(tool, "engine_bench"), "--inputs-only", folder],
                             check=True, capture_output=True, text=True).stdout.split()
    name = f"{width}x{height}"
    color = next(path for path in listing if path.endswith(f"color-{name}.png"))
    depth = next(path for path in listing if path.endswith(f"depth-{name}.exr"))
    return color, depth


def measure(tool, folder, width, height, changes):
    color, depth = scaled_inputs(tool, folder, width, height)
    scene = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "still",
                         "scene.json")
    preview = page_test.Preview(folder, inputs=(color, depth, "--scene", scene))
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
            parts.append(browser.execute_script(
                "return Object.assign({server: window.lensmist.lastServerMs}, "
                "window.lensmist.lastParts)"))
            time.sleep(0.05)
    finally:
        if browser is not None:
            browser.quit()
        preview.stop()
    return latencies, parts


def main():
    page_test.TOOL = sys.argv[1] if len(sys.argv) > 1 else "build/native/bin/lensmist"
    changes = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    bandwidth = float(subprocess.run([bench_tool(page_test.TOOL, "engine_bench"), "--bandwidth"],
                                     check=True, capture_output=True, text=True).stdout)
    print(f"preview page, {changes} changes of the blur slider; memory bandwidth "
          f"{bandwidth / 1e9:.1f} GB/s")
    missed = []
    for (width, height), target in SIZES:
        folder = tempfile.mkdtemp(prefix="lensmist-page-bench-")
        try:
            latencies, parts = measure(page_test.TOOL, folder, width, height, changes)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        median = statistics.median(latencies)
        bound = 12.0 * width * height / bandwidth * 1e3

        def part(name):
            return statistics.median(p[name] for p in parts)

        met = median <= target
        if not met:
            missed.append(f"preview at {width}x{height}")
        print(f"  {width}x{height} change to frame drawn: median {median:6.1f} ms, worst "
              f"{max(latencies):6.1f} ms; target {target:.0f} ms, {median / target:.2f} of the "
              f"target; bound {bound:.1f} ms, {median / bound:.1f} x the bound"
              f"{'' if met else '  MISSED'}")
        print(f"    medians: change answered {part('change'):.1f} ms, frame fetched "
              f"{part('fetch'):.1f} ms (made in {part('server'):.1f} ms on the server), drawn "
              f"{part('draw'):.1f} ms")
    if missed:
        print(f"  MISSED (not a failure of the build): {'; '.join(missed)}")
    else:
        print("  every figure meets its target")


if __name__ == "__main__":
    main()
