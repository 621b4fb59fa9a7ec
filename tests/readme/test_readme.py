"""Every example in README.md, run as a reader would run it and compared with what the README shows.

The README's fenced code blocks are read in order, and each is one test:

- ```sh      commands, run by bash (errexit, pipefail); they must succeed.
- ```console "$ " lines are commands ("\\" at the end of a line continues it); the lines after one,
             up to the next "$ ", are what it prints, standard output and error together. A line
             "..." stands for any lines, and "..." within a line for any text.
- ```python  a script, run by the Python that has the package's dependencies.
- ```sql     statements run in one session of a PostgreSQL server with the extension installed.
- ```c       a file of its own, named by the comment before the block (see below).
- ```csv, ```text and the rest are shown, not run; a block that no tag names is an error, so that
             every new block says what it is.

An HTML comment on the line before a block tells more, and is not shown on the rendered page:

    <!-- readme-test: not run: WHY -->      the block is not run; the reason must be given
    <!-- readme-test: file NAME -->         the block is written to NAME for the blocks after it
    <!-- readme-test: start of PATH -->     the block is the start of PATH (of this repository)

Blocks run in one scratch folder, in README order, so that a block may use what one before it
made. The folder holds what the examples name: build/, examples/ and python/ of this tree; the
inputs (a.jsonl, b.jsonl, spells.jsonl, spells.jsonl.gz, month.jsonl, hip.jsonl, episodes.csv,
apc_episodes.csv, activity.db, and extract.csv with extract.map.toml, the example admitted care
extract) and names for them (hrg-names.csv, the demo labels); reference folders (my-plaintext/,
refdata-folder/, damaged/ with a blank line in its lists, old/ and new/ with a copy of the plug-in
each). In every block, /data/ and /opt/quorvel stand for folders under the scratch folder
(/data/hrg-2023/ holds the demo data, /data/hrg-2024/ the demo data with a hip replacement's
trigger row giving HN99Z, /data/apc/ the example episodes), 127.0.0.1:8080 for a `quorvel serve`
the test starts, and scheduler:8786 for a local Dask cluster.
"""

import csv
import functools
import gzip
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

import pytest

SOURCE_DIR = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("QUORVEL_BUILD_DIR", SOURCE_DIR / "build")).resolve()
README = SOURCE_DIR / "README.md"
REFERENCE_FILES = ("ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                   "Combination.csv", "Code.csv")
RUN = ("sh", "console", "python", "sql", "c")
SHOWN = ("csv", "text", "json", "toml", "ini")
DIRECTIVE = re.compile(r"^<!--\s*readme-test:\s*(.*?)\s*-->\s*$")
SECONDS = 300
# Put between the outputs of a console block's commands.
MARK = "@@readme-test-command-"

sys.path.insert(0, str(SOURCE_DIR / "tests" / "sql"))


class Block:
    def __init__(self, line, tag, text, directive):
        self.line, self.tag, self.text, self.directive = line, tag, text, directive

    def __repr__(self):
        return f"line-{self.line}-{self.tag or 'untagged'}"


def blocks():
    lines = README.read_text().splitlines()
    found, i = [], 0
    while i < len(lines):
        fence = re.match(r"^```(\S*)\s*$", lines[i])
        if not fence:
            i += 1
            continue
        start = i
        i += 1
        while i < len(lines) and lines[i].rstrip() != "```":
            i += 1
        before = lines[start - 1] if start > 0 else ""
        directive = DIRECTIVE.match(before)
        found.append(Block(start + 1, fence.group(1), "\n".join(lines[start + 1:i]) + "\n",
                           directive.group(1) if directive else ""))
        i += 1
    return found


# -- the folder the examples run in --------------------------------------------------------------

def encipher(plain, folder):
    subprocess.run([str(BUILD_DIR / "quorvel"), "refdata", "encrypt", str(plain), str(folder)], check=True,
                   capture_output=True, env=clean_env())


def plaintext(folder, change=None):
    folder.mkdir(parents=True)
    for name in REFERENCE_FILES:
        text = (SOURCE_DIR / "refdata" / "demo" / name).read_text()
        if change:
            text = change(name, text)
        (folder / name).write_text(text)
    return folder


def hn99z(name, text):
    if name != "TriggerAndRulesToHrg.csv":
        return text
    row = "Core1,OPCS,W371,TRUE,HN12C,"
    assert row in text
    return text.replace(row, "Core1,OPCS,W371,TRUE,HN99Z,")


def blank_line_in_lists(name, text):
    if name != "Lists.csv":
        return text
    lines = text.split("\n")
    return "\n".join(lines[:255] + [""] + lines[255:])


def clean_env():
    return {k: v for k, v in os.environ.items() if k not in ("QUORVEL_REFDATA_KEY", "QUORVEL_LIBRARY")}


class World:
    """The scratch folder and what the examples reach from it, started when a block needs it."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="quorvel-readme-"))
        self.env = dict(clean_env(), PYTHONPATH=str(SOURCE_DIR / "python"),
                        QUORVEL_LIBRARY=str(BUILD_DIR / "libquorvel.so"), PYTHONDONTWRITEBYTECODE="1")
        self.service = None
        self.service_log = []
        self.port = None
        self.postgres = None
        self.cluster = None
        self._make()

    def _make(self):
        root = self.root
        for name, target in (("build", BUILD_DIR), ("examples", SOURCE_DIR / "examples"),
                             ("python", SOURCE_DIR / "python")):
            (root / name).symlink_to(target)
        examples = sorted((SOURCE_DIR / "examples").glob("*.jsonl"))
        every = "".join(path.read_text() for path in examples)
        (root / "spells.jsonl").write_text(every)
        (root / "month.jsonl").write_text(every)
        shutil.copy(SOURCE_DIR / "refdata" / "demo" / "labels.csv", root / "hrg-names.csv")
        with gzip.open(root / "spells.jsonl.gz", "wt") as out:
            out.write(every)
        shutil.copy(SOURCE_DIR / "examples" / "apc.jsonl", root / "a.jsonl")
        shutil.copy(SOURCE_DIR / "examples" / "em.jsonl", root / "b.jsonl")
        hip = next(line for line in (SOURCE_DIR / "examples" / "apc.jsonl").read_text().splitlines()
                   if '"Procedure":["W371"' in line)
        (root / "hip.jsonl").write_text(re.sub(r'"Spell":\{"Id":"[^"]*"', '"Spell":{"Id":"HIP-01"', hip) + "\n")
        shutil.copy(SOURCE_DIR / "examples" / "apc_extract.csv", root / "extract.csv")
        shutil.copy(SOURCE_DIR / "examples" / "apc_extract.map.toml", root / "extract.map.toml")
        for name in ("episodes.csv", "apc_episodes.csv"):
            shutil.copy(SOURCE_DIR / "examples" / "apc_episodes.csv", root / name)
        data = root / "data"
        (data / "apc").mkdir(parents=True)
        shutil.copy(SOURCE_DIR / "examples" / "apc_episodes.csv", data / "apc" / "episodes-1.csv")
        shutil.copytree(BUILD_DIR / "refdata" / "demo", data / "hrg-2023")
        encipher(plaintext(root / ".plain-2024", hn99z), data / "hrg-2024")
        plaintext(root / "my-plaintext")
        shutil.copytree(BUILD_DIR / "refdata" / "demo", root / "refdata-folder")
        encipher(plaintext(root / ".plain-damaged", blank_line_in_lists), root / "damaged")
        for side, source in (("old", data / "hrg-2023"), ("new", data / "hrg-2024")):
            shutil.copytree(source, root / side)
            shutil.copy(BUILD_DIR / "libquorvel.so", root / side / "libquorvel.so")
        with open(SOURCE_DIR / "examples" / "apc_episodes.csv", newline="") as source:
            rows = list(csv.DictReader(source))
        self.episode_rows = rows
        with sqlite3.connect(root / "activity.db") as db:
            columns = list(rows[0])
            db.execute(f"CREATE TABLE episodes ({', '.join(f'{chr(34)}{c}{chr(34)}' for c in columns)})")
            db.executemany(f"INSERT INTO episodes VALUES ({', '.join('?' for _ in columns)})",
                           [[row[c] for c in columns] for row in rows])

    def substitute(self, text):
        text = text.replace("/data/", f"{self.root}/data/").replace("/opt/quorvel", f"{self.root}/opt/quorvel")
        if "127.0.0.1:8080" in text:
            text = text.replace("127.0.0.1:8080", f"127.0.0.1:{self.serve()}")
        if "scheduler:8786" in text:
            text = text.replace("scheduler:8786", self.dask())
        return text

    def serve(self):
        if self.service is None:
            self.service = subprocess.Popen([str(BUILD_DIR / "quorvel"), "serve", "--port", "0", "--threads", "2"],
                                            cwd=self.root, env=self.env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            for line in self.service.stderr:
                self.service_log.append(line)
                found = re.search(r"listening on http://[^ ]*:(\d+)/", line)
                if found:
                    self.port = int(found.group(1))
                    break
            assert self.port, "quorvel serve did not start:\n" + "".join(self.service_log)
            # Its request log is kept, not waited for.
            threading.Thread(target=lambda: self.service_log.extend(self.service.stderr), daemon=True).start()
        return self.port

    def dask(self):
        if self.cluster is None:
            from distributed import LocalCluster
            # The workers are processes of their own, which find the package as the blocks do (a
            # spawned process takes its parent's sys.path, not PYTHONPATH).
            os.environ.update(PYTHONPATH=self.env["PYTHONPATH"], QUORVEL_LIBRARY=self.env["QUORVEL_LIBRARY"])
            if self.env["PYTHONPATH"] not in sys.path:
                sys.path.insert(0, self.env["PYTHONPATH"])
            self.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0")
        return self.cluster.scheduler_address.replace("tcp://", "")

    def sql(self, statements):
        if self.postgres is None:
            from pg_server import Server
            self.postgres = Server(str(BUILD_DIR))
            # The table of episodes the queries group: a row per episode of the CSV example, its
            # columns named as the fields (PostgreSQL matches them to the fields ignoring case).
            columns = [c for c in self.episode_rows[0] if c != "SpellId"]
            ddl = ", ".join(f'"{c.lower()}" text' for c in columns)
            values = ",\n".join(
                "(" + ", ".join([quote(row["SpellId"]), row["Id"]] + [quote(row[c]) for c in columns]) + ")"
                for row in self.episode_rows)
            self.postgres.sql(f"CREATE TABLE episodes (spell_id text, episode_order int, {ddl});\n"
                              f"INSERT INTO episodes VALUES {values};\n")
        return self.postgres.sql(statements, cwd=self.root)

    def close(self):
        if self.service is not None and self.service.poll() is None:
            self.service.terminate()
            self.service.wait(30)
        if self.postgres is not None:
            self.postgres.stop()
        if self.cluster is not None:
            self.cluster.close()
        shutil.rmtree(self.root, ignore_errors=True)


def quote(text):
    return "NULL" if text == "" else "'" + text.replace("'", "''") + "'"


@pytest.fixture(scope="module")
def world():
    made = World()
    yield made
    made.close()


# -- what a console block shows ------------------------------------------------------------------

def commands_and_outputs(text):
    """The "$ " commands of a console block, each with the lines shown after it."""
    pairs = []
    lines = text.rstrip("\n").split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        assert line.startswith("$ "), f"a console block's lines before its first '$ ' command: {line!r}"
        command = line[2:]
        while command.endswith("\\") and i + 1 < len(lines):
            i += 1
            command = command[:-1] + "\n" + lines[i]
        i += 1
        shown = []
        while i < len(lines) and not lines[i].startswith("$ "):
            shown.append(lines[i])
            i += 1
        pairs.append((command, shown))
    return pairs


def same(shown, actual):
    """Whether actual (lines printed) is what shown (lines in the README) shows."""
    shown = [line.rstrip() for line in shown]
    actual = [line.rstrip() for line in actual]
    while shown and not shown[-1]:
        shown.pop()
    while actual and not actual[-1]:
        actual.pop()
    patterns = [None if line.strip() == "..." else
                re.compile(".*".join(re.escape(part) for part in line.split("...")) + r"\Z") for line in shown]

    @functools.lru_cache(maxsize=None)
    def match(i, j):
        if i == len(patterns):
            return j == len(actual)
        if patterns[i] is None:
            return any(match(i + 1, k) for k in range(j, len(actual) + 1))
        return j < len(actual) and bool(patterns[i].match(actual[j])) and match(i + 1, j + 1)

    return match(0, 0)


def bash(world, script, check):
    result = subprocess.run(["bash", "-c", script], cwd=world.root, env=world.env, capture_output=True, text=True,
                            timeout=SECONDS)
    if check and result.returncode != 0:
        pytest.fail(f"exit status {result.returncode}\n--- standard output\n{result.stdout}\n"
                    f"--- standard error\n{result.stderr}")
    return result


# -- one test per block ----------------------------------------------------------------------------

@pytest.mark.parametrize("block", blocks(), ids=repr)
def test_readme_block(block, world):
    directive = block.directive
    if directive.startswith("not run"):
        reason = directive[len("not run"):].lstrip(": ").strip()
        assert reason, f"README line {block.line}: say why the block is not run"
        pytest.skip(f"README line {block.line}: not run: {reason}")
    assert block.tag, (f"README line {block.line}: the block has no tag; tag it (sh, console, python, sql, c to run "
                       f"it; text or csv to show it) or mark it <!-- readme-test: not run: WHY -->")
    assert block.tag in RUN + SHOWN, f"README line {block.line}: a block tagged {block.tag!r} is neither run nor shown"
    text = world.substitute(block.text)

    if directive.startswith("start of "):
        path = SOURCE_DIR / directive[len("start of "):].strip()
        assert path.read_text().startswith(block.text), f"README line {block.line} is not the start of {path}"
        return
    if directive.startswith("file "):
        (world.root / directive[len("file "):].strip()).write_text(text)
        return
    assert not directive, f"README line {block.line}: unknown directive {directive!r}"

    if block.tag == "sh":
        bash(world, "set -euo pipefail\n" + text, check=True)
    elif block.tag == "console":
        # One shell for the block, so that what a command sets (export) holds for the next.
        pairs = commands_and_outputs(text)
        script = "".join(f"printf '\\n{MARK}{i}\\n'\n{{ {command}\n}} 2>&1\n" for i, (command, _) in enumerate(pairs))
        printed = re.split(rf"\n?{MARK}\d+\n", bash(world, script, check=False).stdout)[1:]
        for (command, shown), actual in zip(pairs, printed):
            assert same(shown, actual.split("\n")), (f"README line {block.line}: $ {command}\nshows:\n" +
                                                     "\n".join(shown) + f"\nprints:\n{actual}")
    elif block.tag == "python":
        script = world.root / f".block-{block.line}.py"
        script.write_text(text)
        result = subprocess.run([sys.executable, str(script)], cwd=world.root, env=world.env, capture_output=True,
                                text=True, timeout=SECONDS)
        assert result.returncode == 0, f"README line {block.line}:\n{result.stdout}\n{result.stderr}"
    elif block.tag == "sql":
        world.sql(text)
    elif block.tag == "c":
        pytest.fail(f"README line {block.line}: a C block is a file: name it with <!-- readme-test: file NAME -->")
