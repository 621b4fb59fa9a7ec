"""Records per second of Grouper.group_many beside `quorvel group`, on the same records and cores.

Both read the same JSON-lines file of generated APC spells and write the replies to /dev/null:
the command with --threads N, Python with group_many(lines, threads=N, raw=True) over the file's
lines (and, at all cores, once more with raw=False, which parses every reply into a dict).
Usage: python_bench.py BUILD_DIR [RECORDS]
"""

import os
import random
import subprocess
import sys
import time

CASES = [
    ('"J189","J449","E119"', "", "340"), ('"M161"', '"W371","Z943"', "110"),
    ('"I210","I10X","E119"', '"K401"', "320"), ('"S720","W19X"', '"W461","Z942"', "110"),
    ('"H251"', '"C751","Z941"', "130"), ('"C349","E119"', '"X711","X352"', "370"),
    ('"K802"', '"J183","Y751"', "100"), ('"R074"', "", "300"),
    ('"I251","E119"', "", "320"), ('"T223","T312"', "", "100"),
]


def write_spells(path, count):
    """Plausible admitted spells of one to three episodes, the same on every run."""
    rng = random.Random(20240601)
    with open(path + ".part", "w") as out:
        for s in range(count):
            age, sex, n = rng.randrange(18, 98), rng.randrange(1, 3), rng.randrange(1, 4)
            episodes = []
            for e in range(n):
                diagnoses, procedures, specialty = CASES[rng.randrange(len(CASES))]
                last = e + 1 == n
                episode = (f'{{"Id":"{e + 1}","PROCODET":"RZZ","Age":"{age}","SEX":"{sex}","CLASSPAT":"1",'
                           f'"ADMISORC":"19","ADMIMETH":"21","DISDEST":"{"19" if last else "98"}",'
                           f'"DISMETH":"{"1" if last else "8"}","EpiDur":"{rng.randrange(15)}",'
                           f'"MAINSPEF":"{specialty}","TRETSPEF":"{specialty}","NEOCARE":"8",'
                           f'"Diagnosis":[{diagnoses}]')
                if procedures:
                    episode += f',"Procedure":[{procedures}]'
                episodes.append(episode + "}")
            out.write(f'{{"Group":"APC","Spell":{{"Id":"P{s}","Episodes":[{",".join(episodes)}]}}}}\n')
    os.replace(path + ".part", path)


def command_rate(build, path, records, threads):
    start = time.perf_counter()
    subprocess.run([os.path.join(build, "quorvel"), "group", "--quiet", "--threads", str(threads),
                    "--output", os.devnull, path], check=True, env=dict(os.environ, QUORVEL_REFDATA_KEY=""))
    return records / (time.perf_counter() - start)


def python_rate(grouper, path, records, threads, raw):
    start = time.perf_counter()
    count = 0
    with open(path) as lines, open(os.devnull, "w") as out:
        for reply in grouper.group_many(lines, threads=threads, raw=raw):
            out.write(reply if raw else "x")
            out.write("\n")
            count += 1
    assert count == records, (count, records)
    return records / (time.perf_counter() - start)


def main():
    build = os.path.abspath(sys.argv[1])
    records = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    os.environ.pop("QUORVEL_REFDATA_KEY", None)
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
    from quorvel import Grouper

    folder = os.path.join(build, "bench-data")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"python_apc_{records}.jsonl")
    if not os.path.exists(path):
        write_spells(path, records)
    grouper = Grouper(os.path.join(build, "refdata", "demo"), library=os.path.join(build, "libquorvel.so"))
    cores = len(os.sched_getaffinity(0))
    print(f"{records} APC spells, {cores} cores; records per second")
    print(f"{'threads':>8} {'quorvel group':>14} {'group_many':>11} {'ratio':>6}")
    for threads in sorted({1, 2, 4, 8, cores} & set(range(1, cores + 1))):
        command = command_rate(build, path, records, threads)
        python = python_rate(grouper, path, records, threads, raw=True)
        print(f"{threads:>8} {command:>14,.0f} {python:>11,.0f} {python / command:>6.2f}", flush=True)
    parsed = python_rate(grouper, path, records, cores, raw=False)
    print(f"group_many with raw=False (a dict per reply) at {cores} threads: {parsed:,.0f}")


if __name__ == "__main__":
    main()
