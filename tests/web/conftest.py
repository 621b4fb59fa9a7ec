"""Fixtures for the browser tests of the grouping form: the built `quorvel serve` on a free port
(with the real plug-in, and with a stand-in that can neither explain nor look up), and a real
headless Chromium driven by Selenium. The build folder comes from QUORVEL_BUILD_DIR (default: build/ beside
tests/); Chromium and its driver from QUORVEL_CHROMIUM / QUORVEL_CHROMEDRIVER, else from PATH."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

SOURCE_DIR = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("QUORVEL_BUILD_DIR", SOURCE_DIR / "build"))


class Served:
    """A running `quorvel serve`: its base URL and what it wrote on standard error."""

    def __init__(self, *args):
        self.process = subprocess.Popen(
            [str(BUILD_DIR / "quorvel"), "serve", "--port", "0", *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.errors = []
        self.port = None
        ready = threading.Event()

        def read():
            for line in self.process.stderr:
                self.errors.append(line)
                found = re.search(r"listening on http://[^ ]*:(\d+)/", line)
                if found and self.port is None:
                    self.port = int(found.group(1))
                    ready.set()
            ready.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        ready.wait(60)
        if self.port is None:
            self.stop()
            raise RuntimeError("quorvel serve did not start:\n" + "".join(self.errors))
        self.url = f"http://127.0.0.1:{self.port}"

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(5)
        return self.process.returncode


@pytest.fixture(scope="session")
def server():
    served = Served()
    yield served
    assert served.stop() == 0, "".join(served.errors)


@pytest.fixture(scope="session")
def server_without_explain():
    """A server on a stand-in plug-in that forwards every export but CS_Explain and CS_Describe."""
    served = Served("--plugin", str(BUILD_DIR / "libquorvel_forward_shim.so"))
    yield served
    assert served.stop() == 0, "".join(served.errors)


def _find(setting, *names):
    if os.environ.get(setting):
        return os.environ[setting]
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    pytest.fail(f"none of {', '.join(names)} is on PATH; install Debian's chromium and chromium-driver "
                f"(scripts/setup) or name it in {setting}")


@pytest.fixture(scope="session")
def browser():
    profile = tempfile.mkdtemp(prefix="quorvel-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = _find("QUORVEL_CHROMIUM", "chromium", "chromium-browser")
    # This machine's network is closed: nothing in the background may try to reach out.
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--window-size=1440,1000", "--lang=en-GB"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        # Chromium will not start as root with its sandbox; users are not root.
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(executable_path=_find("QUORVEL_CHROMEDRIVER", "chromedriver")),
                              options=options)
    driver.set_page_load_timeout(60)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)
