"""Takes docs/preview.png: the preview page on the sample still, in headless Chromium.

Usage: /usr/bin/python3 scripts/preview-screenshot.py [TOOL] [OUTPUT]
(defaults: build/native/bin/lensmist and docs/preview.png)
"""

import json
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains

tool = sys.argv[1] if len(sys.argv) > 1 else "build/native/bin/lensmist"
output = sys.argv[2] if len(sys.argv) > 2 else "docs/preview.png"
folder = tempfile.mkdtemp(prefix="lensmist-shot-")
preview = subprocess.Popen([tool, "preview", "samples/still/color.png", "samples/still/depth.exr",
                            "--scene", "samples/still/scene.json", "-o", f"{folder}/still.png"],
                           stdout=subprocess.PIPE, text=True)
try:
    url = re.search(r"http://\S+", preview.stdout.readline()).group(0)
    base, token = url.split("/?token=")

    def post(path, body):
        request = urllib.request.Request(f"{base}{path}", data=json.dumps(body).encode(),
                                         headers={"X-Lensmist-Token": token})
        return json.load(urllib.request.urlopen(request))

    # A click on the Monkey at the module's default focus area of 0: its surface stays sharp.
    post("/api/control", {"number": 4, "value": 8})
    post("/api/focus", {"x": 300, "y": 240})

    options = webdriver.ChromeOptions()
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1000",
                     "--hide-scrollbars"]:
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        browser.get(url)
        deadline = time.monotonic() + 20
        while not browser.execute_script("return window.lensmist.ready === true"):
            if time.monotonic() > deadline:
                raise SystemExit("the page did not load")
            time.sleep(0.1)
        # The pointer on the Monkey: its pixel, depth and color under the frame's lists.
        frame = browser.find_element("id", "frame")
        left, top, width = browser.execute_script(
            "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width];",
            frame)
        scale = width / 640
        pointer = ActionChains(browser)
        pointer.w3c_actions.pointer_action.move_to_location(int(left + 300.5 * scale),
                                                            int(top + 240.5 * scale))
        pointer.perform()
        time.sleep(0.3)
        browser.save_screenshot(output)
    finally:
        browser.quit()
finally:
    preview.send_signal(signal.SIGINT)
    preview.wait(timeout=20)
    shutil.rmtree(folder, ignore_errors=True)
print(f"wrote {output}")
