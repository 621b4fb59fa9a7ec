"""Where the plug-in library and the demonstration reference data are found.

The library: the path given, else the QUORVEL_LIBRARY variable, else beside the package when it was
installed with the project (``cmake --install`` writes ``_install_paths.py`` with the folders
relative to the package), else the repository's build tree. The demo folder is looked for beside the
library first (a build tree keeps it in ``refdata/demo/``, an install in
``../share/quorvel/refdata/demo/``), then in the same places relative to the package.
"""

import os
from typing import List, Optional

LIBRARY_VARIABLE = "QUORVEL_LIBRARY"
LIBRARY_NAME = "libquorvel.so"

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
# python/quorvel/ in a clone of the repository: the build tree is build/ beside python/.
_BUILD_DIR = os.path.join(os.path.dirname(os.path.dirname(_PACKAGE_DIR)), "build")


def _installed_dirs() -> Optional[tuple]:
    try:
        from . import _install_paths  # type: ignore[attr-defined]
    except ImportError:
        return None
    return (
        os.path.normpath(os.path.join(_PACKAGE_DIR, _install_paths.LIBDIR_FROM_PACKAGE)),
        os.path.normpath(os.path.join(_PACKAGE_DIR, _install_paths.DATADIR_FROM_PACKAGE)),
    )


def library_candidates() -> List[str]:
    """The places a library is looked for when neither the argument nor the variable names one."""
    candidates = []
    installed = _installed_dirs()
    if installed:
        candidates.append(os.path.join(installed[0], LIBRARY_NAME))
    candidates.append(os.path.join(_BUILD_DIR, LIBRARY_NAME))
    return candidates


def find_library(library: Optional[str]) -> str:
    """The absolute path of the library to load; raises FileNotFoundError saying where it looked."""
    given = library if library else os.environ.get(LIBRARY_VARIABLE)
    if given:
        path = os.path.abspath(os.fspath(given))
        if not os.path.isfile(path):
            origin = "library" if library else LIBRARY_VARIABLE
            raise FileNotFoundError(f"the plug-in {path} (from {origin}) is not a file")
        return path
    candidates = library_candidates()
    for candidate in candidates:
        if os.path.isfile(candidate):
            return candidate
    raise FileNotFoundError(
        f"the plug-in {LIBRARY_NAME} was not found (looked at {', '.join(candidates)}); "
        f"pass library= or set {LIBRARY_VARIABLE}"
    )


def demo_candidates(library_path: str) -> List[str]:
    library_dir = os.path.dirname(library_path)
    candidates = [
        os.path.join(library_dir, "refdata", "demo"),
        os.path.normpath(os.path.join(library_dir, "..", "share", "quorvel", "refdata", "demo")),
    ]
    installed = _installed_dirs()
    if installed:
        candidates.append(os.path.join(installed[1], "refdata", "demo"))
    candidates.append(os.path.join(_BUILD_DIR, "refdata", "demo"))
    unique = []
    for candidate in candidates:
        if candidate not in unique:
            unique.append(candidate)
    return unique


def find_demo_refdata(library_path: str) -> str:
    """The demo reference folder for the library; raises FileNotFoundError saying where it looked."""
    candidates = demo_candidates(library_path)
    for candidate in candidates:
        if os.path.isdir(candidate):
            return candidate
    raise FileNotFoundError(
        "no refdata folder was given and the demo reference data was not found "
        f"(looked at {', '.join(candidates)})"
    )
