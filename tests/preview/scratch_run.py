"""One scratch folder and one list of processes for a whole test run.

Importing this makes the folder and points TMPDIR (and `tempfile`) at it, so the
folders the tests make, and the files the browser and the tool make for
themselves, all land in it. When the run ends, pass, fail or SIGTERM, every
process still registered is ended and the folder is removed; with
LENSMIST_KEEP_TEST_FILES=1 the folder is kept and its path printed.

A run killed outright (a ctest timeout's SIGKILL) cannot clean up after itself:
a guard process that outlives it does. Processes started with `NEW_GROUP` and
handed to `guard` lead process groups of their own (chromedriver's browser
among them), which the guard kills, with the folder, once the run is gone
without saying it finished.
"""

import atexit
import os
import shutil
import signal
import subprocess
import sys
import tempfile


def _watch(folder, keep):
    """The guard: reads process groups until the run's end, then cleans up
    after a run that did not say it finished."""
    groups = []
    for line in sys.stdin:
        if line == "finished\n":
            return
        groups.append(int(line))
    for group in groups:
        try:
            os.killpg(group, signal.SIGKILL)
        except OSError:
            pass
    if not keep:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # the run's Ctrl-C is the run's to handle
    _watch(sys.argv[1], sys.argv[2] == "1")
    sys.exit(0)

KEEP = os.environ.get("LENSMIST_KEEP_TEST_FILES", "") not in ("", "0")
FOLDER = tempfile.mkdtemp(prefix="lensmist-preview-")
tempfile.tempdir = FOLDER
os.environ["TMPDIR"] = FOLDER

NEW_GROUP = {"start_new_session": True}  # Popen options for a guarded process

_closers = []
_guard = subprocess.Popen([sys.executable, os.path.abspath(__file__), FOLDER, str(int(KEEP))],
                          stdin=subprocess.PIPE, text=True, **NEW_GROUP)


def guard(pid):
    """Has the guard kill the process group `pid` leads if the run is killed."""
    _guard.stdin.write(f"{pid}\n")
    _guard.stdin.flush()


def on_finish(closer):
    """Calls `closer` when the run ends, unless `forget` takes it back first."""
    _closers.append(closer)
    return closer


def forget(closer):
    if closer in _closers:
        _closers.remove(closer)


def finish():
    while _closers:
        closer = _closers.pop()
        try:
            closer()
        except Exception as error:  # the rest must still be ended
            print(f"cleanup: {error!r}", file=sys.stderr)
    if KEEP:
        print(f"kept {FOLDER} (LENSMIST_KEEP_TEST_FILES)", file=sys.stderr)
    else:
        shutil.rmtree(FOLDER, ignore_errors=True)
    _guard.communicate("finished\n")


def _terminated(_number, _frame):
    raise KeyboardInterrupt  # what unittest lets through to end the run


atexit.register(finish)
signal.signal(signal.SIGTERM, _terminated)
