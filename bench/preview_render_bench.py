"""The preview's Render against `lensmist render` at 3840x2160, blur 10: the
wall time of the page's Render (asked for and followed through the server as
the page does it, from the request to the written file) beside that of
`lensmist render --engine module` on the same frame and settings, whose bytes
it must match. Target: the preview within 1.2 times the command line's time.

Usage: /usr/bin/python3 bench/preview_render_bench.py [TOOL] [RUNS]
(defaults: build/native/bin/lensmist and 3; the median of the runs is shown)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "preview"))
import preview_page_test as page_test  # noqa: E402

WIDTH, HEIGHT = 3840, 2160
TARGET = 1.2


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else "build/native/bin/lensmist"
    page_test.TOOL = tool
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    folder = tempfile.mkdtemp(prefix="lensmist-render-bench-")
    try:
        color, depth = page_test.write_big_frame(folder, WIDTH, HEIGHT)
        settings = os.path.join(folder, "settings.txt")
        page_test.write_text_settings(settings, 0.0, 10, "Card", "Card")
        scene = os.path.join(folder, "scene.json")
        with open(scene, "w") as file:
            file.write('{"cameras": [{"name": "Camera", "position": [0, 0, 0]}],'
                       ' "objects": [{"name": "Card", "position": [0, 0, 5]}]}')

        reference = os.path.join(folder, "reference.png")
        command_times = []
        for _ in range(runs):
            started = time.monotonic()
            subprocess.run([tool, "render", color, depth, "--scene", scene, "--settings", settings,
                            "--engine", "module", "-q", "-o", reference], check=True)
            command_times.append(time.monotonic() - started)

        preview = page_test.Preview(folder, "--settings", settings, "--engine", "module",
                                    inputs=(color, depth, "--scene", scene))
        preview_times = []
        try:
            for _ in range(runs):
                started = time.monotonic()
                job = preview.render()
                preview_times.append(time.monotonic() - started)
                if job["state"] != "done":
                    raise SystemExit(f"the preview's render did not finish: {job['message']}")
        finally:
            preview.stop()
        with open(preview.output, "rb") as a, open(reference, "rb") as b:
            same = a.read() == b.read()

        command, page = statistics.median(command_times), statistics.median(preview_times)
        ratio = page / command
        print(f"render at {WIDTH}x{HEIGHT}, blur 10, {runs} runs (median):")
        print(f"  lensmist render --engine module  {command:6.2f} s")
        print(f"  the preview's Render             {page:6.2f} s")
        print(f"  ratio {ratio:.2f} (target: within {TARGET}x) "
              f"{'met' if ratio <= TARGET else 'NOT MET'}; "
              f"same bytes: {'yes' if same else 'NO'}")
        return 0 if same else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
