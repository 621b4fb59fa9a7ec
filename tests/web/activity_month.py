"""A generated month of hospital activity for the report pages: every grouping method, in the
proportions of a small trust's month (admitted spells of one to five episodes with day cases and
long stays, outpatient attendances, emergency attendances, critical care stays, dialysis
sessions), drawn from the requests in examples/ with a fixed seed. Mostly requests that group, with
a few per cent of the examples' broken ones, so the ungroupable and their errors show as they do
in real data.

    python3 tests/web/activity_month.py OUT.jsonl [--build build] [--seed N] [--scale X]
"""

import argparse
import copy
import json
import random
import subprocess
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]

# Records of each method in a month, before scaling.
MONTH = {"APC": 4000, "NAC": 9000, "EM": 3500, "ACC": 150, "PCC": 60, "NCC": 90, "NRD": 1200}
BROKEN_SHARE = 0.04
# Procedures paid on top of the core HRG: chemotherapy delivery, a CT scan, rehabilitation.
UNBUNDLED = [(0.05, ["X352"], {}), (0.04, ["U051"], {}), (0.01, ["U502"], {"REHABILITATIONDAYS": "12"})]


def templates(build):
    """The example requests by method, each with whether it groups (asked of the built command)."""
    lines = []
    for example in sorted((SOURCE_DIR / "examples").glob("*.jsonl")):
        lines += [line for line in example.read_text().splitlines() if line.strip()]
    replies = subprocess.run([str(Path(build) / "quorvel"), "group", "--quiet"], input="\n".join(lines) + "\n",
                             capture_output=True, text=True, check=True).stdout.splitlines()
    by_method = {}
    for line, reply in zip(lines, replies):
        request = json.loads(line)
        by_method.setdefault(request["Group"], []).append((request, json.loads(reply).get("Success") is True))
    return by_method


def _days(rng):
    """An admitted episode's length: a quarter day cases, most a few days, a few long stays."""
    if rng.random() < 0.25:
        return 0
    return min(int(rng.expovariate(1 / 4.5)) + 1, 120)


def _vary(request, method, rng):
    spell = request["Spell"]
    episodes = spell["Episodes"]
    # One patient: the same change of age in every episode.
    older = rng.randint(-6, 6)
    for episode in episodes:
        if episode.get("Age", "").isdigit():
            episode["Age"] = str(max(0, int(episode["Age"]) + older))
    if method == "APC" and episodes:
        first = episodes[0]
        more = rng.choices([0, 1, 2, 3, 4], weights=[78, 15, 4, 2, 1])[0]
        for n in range(more):
            extra = copy.deepcopy(first)
            extra["Id"] = str(len(episodes) + 1)
            episodes.append(extra)
        for i, episode in enumerate(episodes):
            last = i + 1 == len(episodes)
            episode["EpiDur"] = str(_days(rng))
            if len(episodes) > 1:
                episode["DISMETH"] = episode.get("DISMETH", "1") if last else "8"
                episode["DISDEST"] = episode.get("DISDEST", "19") if last else "98"
        for share, codes, fields in UNBUNDLED:
            if rng.random() < share:
                first.setdefault("Procedure", []).extend(codes)
                first.update(fields)
    elif method == "NAC" and episodes:
        episodes[0]["FIRSTATT"] = rng.choice(["1", "2", "2", "2", "4"])
    elif method in ("PCC", "NCC") and len(episodes) > 1:
        del episodes[rng.randint(1, len(episodes)):]


def month(by_method, seed=2024, scale=1.0):
    """The month's requests, one JSON text each, methods interleaved as a day's extract would be."""
    rng = random.Random(seed)
    requests = []
    for method, count in MONTH.items():
        good = [request for request, groups in by_method.get(method, []) if groups]
        broken = [request for request, groups in by_method.get(method, []) if not groups]
        for n in range(max(1, int(count * scale))):
            pool = broken if broken and (not good or rng.random() < BROKEN_SHARE) else good
            request = copy.deepcopy(rng.choice(pool))
            request["Spell"]["Id"] = f"{method}-2024-{n + 1:06d}"
            _vary(request, method, rng)
            requests.append(request)
    rng.shuffle(requests)
    return [json.dumps(request, separators=(",", ":")) for request in requests]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--build", default=str(SOURCE_DIR / "build"))
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()
    Path(args.out).write_text("\n".join(month(templates(args.build), args.seed, args.scale)) + "\n")


if __name__ == "__main__":
    main()
