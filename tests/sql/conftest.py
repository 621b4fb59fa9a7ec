"""What the SQL extensions' tests share: the build's outputs, the example requests with the
command's replies to them, the example episodes with the command's output rows, and enciphered
reference folders made from the demo's plaintext."""

import csv
import glob
import io
import json
import os
import shutil
import subprocess

import pytest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.path.abspath(os.environ.get("QUORVEL_BUILD_DIR", os.path.join(SOURCE_DIR, "build")))
COMMAND = os.path.join(BUILD_DIR, "quorvel")
DEMO = os.path.join(BUILD_DIR, "refdata", "demo")
EPISODES_CSV = os.path.join(SOURCE_DIR, "examples", "apc_episodes.csv")
REFERENCE_FILES = ("ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                   "Combination.csv", "Code.csv")
DEFAULT_ENV = {k: v for k, v in os.environ.items() if k not in ("QUORVEL_REFDATA_KEY", "QUORVEL_LIBRARY")}


def run_command(*arguments, input=None):
    return subprocess.run([COMMAND, *arguments], input=input, env=DEFAULT_ENV, check=True, capture_output=True,
                          text=True).stdout


@pytest.fixture(scope="session")
def example_requests():
    """Every line of examples/*.jsonl with `quorvel group`'s reply to it: (request, reply) pairs."""
    pairs = []
    for path in sorted(glob.glob(os.path.join(SOURCE_DIR, "examples", "*.jsonl"))):
        with open(path) as lines:
            requests = [line.rstrip("\n") for line in lines if line.strip()]
        replies = run_command("group", "--quiet", "--refdata", DEMO, path).splitlines()
        assert len(replies) == len(requests), path
        pairs += zip(requests, replies)
    return pairs


@pytest.fixture(scope="session")
def episode_rows():
    """examples/apc_episodes.csv as rows of texts, and the command's output row for each."""
    with open(EPISODES_CSV, newline="") as source:
        rows = list(csv.DictReader(source))
    # The output's own columns: the replies are compared with them.
    output = run_command("group", "--quiet", "--input-columns", "none", "--refdata", DEMO, EPISODES_CSV)
    grouped = list(csv.DictReader(io.StringIO(output)))
    assert len(grouped) == len(rows)
    return rows, grouped


def reply_cells(reply, episode_index):
    """The cells `quorvel group` writes for one episode of a reply, by its CSV output's column names
    (without "Errors", "SpellId", "Id" and "Group"), so replies compare with its output rows."""
    def text(value):
        if isinstance(value, bool):
            return "true" if value else "false"
        if isinstance(value, list):
            return ";".join(value)
        return value if isinstance(value, str) else ""

    episode = reply["Episodes"][episode_index]
    cells = {"SpellSuccess": text(reply["Success"]), "Success": text(episode["Success"])}
    for name, value in reply.items():
        if name not in ("Success", "Errors", "Episodes", "Id"):
            cells["Spell." + name] = text(value)
    for name, value in episode.items():
        if name not in ("Success", "Errors", "Id"):
            cells[name] = text(value)
    return cells


def same_cells(reply_row, command_row):
    """The cells of reply_cells against a command output row: every cell the reply has, equal, and
    every other output cell of the row empty."""
    for name, value in command_row.items():
        if name in ("Errors", "SpellId", "Id", "Group"):
            continue
        assert reply_row.get(name, "") == value, (name, reply_row, command_row)
    return True


def encipher(folder, files=None, key=None):
    """An enciphered reference folder at folder: the demo's plaintext files with those in files
    replaced (file name to text), enciphered by `quorvel refdata encrypt`."""
    plain = folder + "-plain"
    os.makedirs(plain)
    for file in REFERENCE_FILES:
        shutil.copy(os.path.join(SOURCE_DIR, "refdata", "demo", file), os.path.join(plain, file))
    for file, text in (files or {}).items():
        with open(os.path.join(plain, file), "w") as out:
            out.write(text)
    env = dict(DEFAULT_ENV, **({"QUORVEL_REFDATA_KEY": key} if key else {}))
    subprocess.run([COMMAND, "refdata", "encrypt", plain, folder], env=env, check=True, capture_output=True)
    shutil.rmtree(plain)
    return folder


def parsed(text):
    return json.loads(text)


EXTRACT_CSV = os.path.join(SOURCE_DIR, "examples", "apc_extract.csv")
EXTRACT_MAP = os.path.join(SOURCE_DIR, "examples", "apc_extract.map.toml")


@pytest.fixture(scope="session")
def extract_rows():
    """examples/apc_extract.csv as rows of texts, the command's output row for each under its map
    (--sort), and each row's place among its spell's episodes (by EPIORDER)."""
    with open(EXTRACT_CSV, newline="") as source:
        rows = list(csv.DictReader(source))
    output = run_command("group", "--quiet", "--map", EXTRACT_MAP, "--sort", "--input-columns", "none", "--refdata",
                         DEMO, EXTRACT_CSV)
    grouped = list(csv.DictReader(io.StringIO(output)))
    assert len(grouped) == len(rows)
    places = [sorted(int(other["EPIORDER"]) for other in rows if other["PROVSPNO"] == row["PROVSPNO"]).index(
        int(row["EPIORDER"])) for row in rows]
    return rows, grouped, places


def check_extract(replies, extract_rows):
    """Replies by PROVSPNO against the command's output rows of the extract."""
    rows, grouped, places = extract_rows
    for row, command_row, place in zip(rows, grouped, places):
        reply = json.loads(replies[row["PROVSPNO"]])
        assert reply["Id"] == row["PROVSPNO"] and reply["HRG"] == command_row["Spell.HRG"]
        assert same_cells(reply_cells(reply, place), command_row)
