"""Fixtures for the Python package's tests: the built plug-in and demo data in the build tree, a
Grouper on them, fresh interpreters for what needs a process of its own, and enciphered reference
folders made from small plaintext fixtures."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.path.abspath(os.environ.get("QUORVEL_BUILD_DIR", os.path.join(SOURCE_DIR, "build")))
LIBRARY = os.path.join(BUILD_DIR, "libquorvel.so")
DEMO = os.path.join(BUILD_DIR, "refdata", "demo")
COMMAND = os.path.join(BUILD_DIR, "quorvel")
PACKAGE_DIR = os.path.join(SOURCE_DIR, "python")

sys.path.insert(0, PACKAGE_DIR)
from quorvel._reference_files import PLAIN_NAMES as REFERENCE_FILES  # noqa: E402
for variable in ("QUORVEL_LIBRARY", "QUORVEL_REFDATA_KEY"):
    os.environ.pop(variable, None)


@pytest.fixture(scope="session")
def grouper():
    from quorvel import Grouper
    return Grouper(DEMO, library=LIBRARY)


def run_python(code, env=None, cwd=None, path=PACKAGE_DIR):
    """Runs code in a fresh interpreter (a process with no plug-in prepared yet) with the package
    on its path; returns the completed process, its output as text."""
    environment = {k: v for k, v in os.environ.items() if k not in ("QUORVEL_LIBRARY", "QUORVEL_REFDATA_KEY")}
    environment["PYTHONPATH"] = path
    environment["PYTHONDONTWRITEBYTECODE"] = "1"
    environment.update(env or {})
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=environment, cwd=cwd,
                          capture_output=True, text=True, timeout=120)


def encipher(tmp_path, files, key=None, name="refdata"):
    """An enciphered reference folder: the demo's plaintext files with those in files replaced
    (file name to text), enciphered by `quorvel refdata encrypt`."""
    plain = tmp_path / (name + "-plain")
    plain.mkdir()
    for file in REFERENCE_FILES:
        shutil.copy(os.path.join(SOURCE_DIR, "refdata", "demo", file), plain / file)
    for file, text in files.items():
        (plain / file).write_text(text)
    out = tmp_path / name
    env = {k: v for k, v in os.environ.items() if k != "QUORVEL_REFDATA_KEY"}
    if key:
        env["QUORVEL_REFDATA_KEY"] = key
    subprocess.run([COMMAND, "refdata", "encrypt", str(plain), str(out)], env=env, check=True,
                   capture_output=True)
    return str(out)
