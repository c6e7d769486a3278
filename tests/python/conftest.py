# The built module, the tool beside it and the samples, from the environment
# ctest sets (LENSMIST_PYTHON_PATH, LENSMIST_TOOL, LENSMIST_SAMPLES).
import os
import pathlib
import subprocess
import sys
import tempfile

import pytest

_folder = os.environ.get("LENSMIST_PYTHON_PATH")
if _folder:
    sys.path.insert(0, _folder)


@pytest.fixture(scope="session")
def samples():
    return pathlib.Path(os.environ["LENSMIST_SAMPLES"])


@pytest.fixture(scope="session")
def tool():
    path = os.environ["LENSMIST_TOOL"]

    def run(*args, check=True):
        return subprocess.run([path, *map(str, args)], capture_output=True, text=True,
                              check=check)

    return run


@pytest.fixture
def tmp_path():
    """A temporary folder removed when the test ends (pytest's own keeps the
    last runs' folders)."""
    with tempfile.TemporaryDirectory(prefix="lensmist-python-") as folder:
        yield pathlib.Path(folder)
