"""Takes docs/preview.png: the preview page on the sample still, in headless Chromium.

Usage: /usr/bin/python3 scripts/preview-screenshot.py [TOOL] [OUTPUT]
(defaults: build/native/bin/lensmist and docs/preview.png)
"""

import json
import re
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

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

    # Focus clicked on the Monkey, widened to the Cone behind it.
    post("/api/control", {"number": 3, "value": 4})
    post("/api/control", {"number": 4, "value": 8})
    post("/api/focus", {"x": 300, "y": 240})
    post("/api/focus", {"x": 165, "y": 250, "widen": True})

    options = webdriver.ChromeOptions()
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1180",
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
        browser.save_screenshot(output)
    finally:
        browser.quit()
finally:
    preview.send_signal(signal.SIGINT)
    preview.wait(timeout=20)
print(f"wrote {output}")
