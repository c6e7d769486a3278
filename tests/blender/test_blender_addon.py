# The Blender add-on in Debian's Blender (blender -b --factory-startup), as
# `cmake --install` lays it out: each scenario of addon_scenarios.py in a
# Blender of its own, in a temporary folder that is removed afterwards.
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

BUILD = pathlib.Path(os.environ["LENSMIST_BUILD"])
BLENDER = shutil.which("blender")
XVFB_RUN = shutil.which("xvfb-run")
SCENARIOS = pathlib.Path(__file__).with_name("addon_scenarios.py")

pytestmark = pytest.mark.skipif(BLENDER is None,
                                reason="no blender (scripts/install-deps.sh installs it)")


@pytest.fixture(scope="module")
def installed():
    """The build installed into a temporary prefix, and a user scripts folder
    whose add-ons folder holds the installed add-on."""
    with tempfile.TemporaryDirectory(prefix="lensmist-blender-") as folder:
        root = pathlib.Path(folder)
        prefix = root / "prefix"
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True,
                       capture_output=True)
        addon = prefix / "share/lensmist/blender/lensmist_blender"
        assert (addon / "__init__.py").is_file()
        scripts = root / "scripts/addons"
        scripts.mkdir(parents=True)
        (scripts / "lensmist_blender").symlink_to(addon)
        yield root, prefix


def run_blender(root, scenario, environment, scripts="scripts", interface=False):
    """Blender in the background, or with its interface on a virtual X
    server; returns the scenario's folder."""
    work = root / (scripts + "-" + scenario)
    work.mkdir()
    # Blender keeps a session folder (and, with its interface, a session file
    # and crash log) in TMPDIR: the scenario's folder, removed with the rest.
    env = dict(os.environ, BLENDER_USER_SCRIPTS=str(root / scripts),
               LENSMIST_TEST_FOLDER=str(work), TMPDIR=str(work), **environment)
    for name in ("LENSMIST_MODULE", "LENSMIST_PYTHON_PATH"):
        if name not in environment:
            env.pop(name, None)
    blender = [BLENDER, "--factory-startup", "--python-exit-code", "1", "--python",
               str(SCENARIOS), "--", scenario]
    if interface:
        command = [XVFB_RUN, "-a", "-s", "-screen 0 1280x800x24", *blender]
    else:
        command = blender[:1] + ["-b"] + blender[1:]
    done = subprocess.run(command, capture_output=True, text=True, env=env, timeout=300)
    log = "\n".join(line for line in done.stdout.splitlines() if not line.startswith("Fra:"))
    assert done.returncode == 0, log + done.stderr
    return work, log + done.stderr


@pytest.mark.parametrize("scenario", ["still-direct", "still-module", "missing-objects",
                                      "animation"])
def test_addon_in_blender(installed, scenario):
    root, prefix = installed
    # The add-on finds the Python module where the install put it, and the
    # Python module the plug-in module installed beside it.
    run_blender(root, scenario, {"LENSMIST_TOOL": str(prefix / "bin/lensmist")})


def test_addon_from_its_sources_finds_the_module_by_the_environment(installed):
    """The add-on's source folder, which knows no installed tree, finds the
    build's Python module through LENSMIST_PYTHON_PATH."""
    root, prefix = installed
    scripts = root / "sources/addons"
    scripts.mkdir(parents=True)
    (scripts / "lensmist_blender").symlink_to(SCENARIOS.parents[2] / "blender/lensmist_blender")
    run_blender(root, "still-direct", {"LENSMIST_TOOL": str(prefix / "bin/lensmist"),
                                       "LENSMIST_PYTHON_PATH": str(BUILD / "python")},
                scripts="sources")


@pytest.mark.skipif(XVFB_RUN is None, reason="no xvfb-run (scripts/install-deps.sh installs xvfb)")
def test_addon_in_blenders_interface(installed):
    """A render job started as from the interface runs the add-on's handlers
    on its own thread: nothing there may change the scene."""
    root, prefix = installed
    work, log = run_blender(root, "interface-animation",
                            {"LENSMIST_TOOL": str(prefix / "bin/lensmist")}, interface=True)
    outcome = work / "outcome.txt"
    assert outcome.is_file(), "Blender ended without an outcome:\n" + log
    assert outcome.read_text() == "ok", outcome.read_text() + "\n" + log
