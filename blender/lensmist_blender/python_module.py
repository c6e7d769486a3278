"""Finds the lensmist Python module: already importable (installed where
Blender's Python looks), else in the folder LENSMIST_PYTHON_PATH names, the
folder set in the add-on's preferences, or the one it was installed with."""

import importlib
import os
import sys

ENVIRONMENT = "LENSMIST_PYTHON_PATH"


def _installed_folder():
    try:
        from . import installed_location
    except ImportError:  # the add-on's sources, not an installed tree
        return ""
    here = os.path.dirname(os.path.realpath(__file__))
    return os.path.normpath(os.path.join(here, installed_location.PYTHON_MODULE_FOLDER))


def candidate_folders(preferences_folder=""):
    folders = [os.environ.get(ENVIRONMENT, ""), preferences_folder, _installed_folder()]
    return [folder for folder in folders if folder]


def load(preferences_folder=""):
    """The lensmist module; ImportError saying where it was looked for."""
    for folder in candidate_folders(preferences_folder):
        if os.path.isdir(folder) and folder not in sys.path:
            sys.path.insert(0, folder)
            try:
                return importlib.import_module("lensmist")
            except ImportError:
                sys.path.remove(folder)
    try:
        return importlib.import_module("lensmist")
    except ImportError as error:
        looked = ", ".join(candidate_folders(preferences_folder)) or "no folder set"
        raise ImportError(
            "the lensmist Python module was not found (looked in Blender's Python path and "
            f"in: {looked}); install it with `cmake --install`, set {ENVIRONMENT} or the "
            "add-on's preference \"Python module folder\"") from error
