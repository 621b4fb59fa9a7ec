"""Throughput and latency of `quorvel serve` beside `quorvel group` on the same records.

The records are generated one-episode APC spells (a fixed seed, so every run is the same). wrk
sends them one request each, cycling through the file, over 1 connection and over 64 keep-alive
connections; curl sends the whole file as one application/x-ndjson body on one connection; `quorvel
group` groups the same file with 1 thread and with every core. The targets: with 64 connections on
all cores, at least 30% of group's records per second and p99 under 10 ms; the ndjson body on one
connection, at least 70% of group's records per second on one thread.
"""

import argparse
import os
import random
import re
import socket
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = ROOT / "build"
DATA = BUILD / "bench-data"

CASES = [
    ('["J189","J449","E119"]', "[]", "340"), ('["M161"]', '["W371","Z943"]', "110"),
    ('["I210","I10X","E119"]', '["K401"]', "320"), ('["S720","W19X"]', '["W461","Z942"]', "110"),
    ('["H251"]', '["C751","Z941"]', "130"), ('["C349","E119"]', '["X711","X352"]', "370"),
    ('["K802"]', '["J183","Y751"]', "100"), ('["R074"]', "[]", "300"),
    ('["I251","E119"]', "[]", "320"), ('["T223","T312"]', "[]", "100"),
]


def records(count):
    path = DATA / f"apc_one_episode_{count}.jsonl"
    if path.exists():
        return path
    DATA.mkdir(parents=True, exist_ok=True)
    rng = random.Random(20240601)
    with open(f"{path}.part", "w") as out:
        for s in range(count):
            diagnoses, procedures, specialty = CASES[rng.randrange(len(CASES))]
            out.write(
                '{"Group":"APC","Spell":{"Id":"B%d","Episodes":[{"Id":"1","PROCODET":"RZZ","Age":"%d","SEX":"%d",'
                '"CLASSPAT":"1","ADMISORC":"19","ADMIMETH":"%s","DISDEST":"19","DISMETH":"1","EpiDur":"%d",'
                '"MAINSPEF":"%s","TRETSPEF":"%s","NEOCARE":"8","Diagnosis":%s,"Procedure":%s}]}}\n'
                % (s, rng.randint(18, 97), rng.randint(1, 2), rng.choice(["11", "21"]), rng.randrange(15),
                   specialty, specialty, diagnoses, procedures))
    os.replace(f"{path}.part", path)
    return path


def cores():
    return len(os.sched_getaffinity(0))


def group_rate(path, count, threads, runs=3):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([str(BUILD / "quorvel"), "group", "--quiet", "--threads", str(threads), str(path)],
                       stdout=subprocess.DEVNULL, check=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return count / best


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wrk_script(path):
    script = DATA / "serve_bench.lua"
    script.write_text(f"""
-- Requests for the records of {path.name}, formatted once per thread so that wrk spends its time
-- on the connections, not in Lua; each thread starts at its own place. No response() hook: it
-- would make wrk parse every reply body, and non-2xx replies are counted in wrk's summary anyway.
local bodies = {{}}
for line in io.lines("{path}") do bodies[#bodies + 1] = line end
local headers = {{["Content-Type"] = "application/json"}}
local formatted = {{}}
local next = 0
function setup(thread) thread:set("start", math.random(#bodies)) end
function init(args)
  local first = start or 1
  for i = 0, math.min(#bodies, 20000) - 1 do
    formatted[#formatted + 1] = wrk.format("POST", "/v1/group", headers, bodies[(first + i - 1) % #bodies + 1])
  end
end
function request()
  next = next % #formatted + 1
  return formatted[next]
end
""")
    return script


def to_ms(text):
    value, unit = re.match(r"([\d.]+)(us|ms|s)", text).groups()
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]


def run_wrk(port, script, connections, threads, seconds, path="/v1/group"):
    command = ["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{seconds}s", "--latency"]
    if script:
        command += ["-s", str(script)]
    result = subprocess.run(command + [f"http://127.0.0.1:{port}{path}"], capture_output=True, text=True, check=True)
    text = result.stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
    p50 = to_ms(re.search(r"^\s+50%\s+(\S+)", text, re.M).group(1))
    p99 = to_ms(re.search(r"^\s+99%\s+(\S+)", text, re.M).group(1))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)", text)
    return rate, p50, p99, (errors.group(0) if errors else "")


def ndjson_rate(port, path, count, runs=3):
    """Records per second of the whole file sent as one JSON-lines body on one connection, the
    replies read as they stream back (curl, which reads the file before it sends)."""
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(["curl", "-s", "-f", "-o", "/dev/null", "-H", "Content-Type: application/x-ndjson",
                        "--data-binary", f"@{path}", f"http://127.0.0.1:{port}/v1/group"], check=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return count / best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=int, default=10, help="length of each wrk run")
    parser.add_argument("--records", type=int, default=200000, help="records generated and grouped")
    parser.add_argument("--cores", type=int, default=0,
                        help="run everything (service, wrk, group) on this many cores (default: all)")
    args = parser.parse_args()
    if args.cores:
        # Inherited by every process started from here, so all share the same cores.
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:args.cores])

    path = records(args.records)
    all_cores = cores()
    print(f"{args.records} one-episode APC records; {all_cores} cores", flush=True)
    group_one = group_rate(path, args.records, 1)
    group_all = group_rate(path, args.records, all_cores)

    port = free_port()
    # --max-body: a service that reads a JSON-lines body whole would refuse the file otherwise.
    server = subprocess.Popen([str(BUILD / "quorvel"), "serve", "--port", str(port), "--threads", str(all_cores),
                               "--max-body", str(1 << 30)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(300):
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{port}/healthz", timeout=1)
                break
            except OSError:
                time.sleep(0.1)
        script = wrk_script(path)
        # wrk shares the machine with the service; with fewer than half the cores it, not the
        # service, is what limits 64 connections.
        load_threads = max(1, all_cores // 2)
        one = run_wrk(port, script, 1, 1, args.seconds)
        lines = ndjson_rate(port, path, args.records)
        many = run_wrk(port, script, 64, load_threads, args.seconds)
        # The same connections on /healthz: what HTTP alone costs on this machine, for scale.
        bare = run_wrk(port, None, 64, load_threads, args.seconds, "/healthz")
    finally:
        server.terminate()
        server.wait(60)

    print()
    print(f"{'run':<38}{'records/s':>12}{'p50 ms':>9}{'p99 ms':>9}")
    print(f"{'quorvel group, 1 thread':<38}{group_one:>12,.0f}")
    print(f"{'quorvel serve, 1 connection':<38}{one[0]:>12,.0f}{one[1]:>9.3f}{one[2]:>9.3f}  {one[3]}")
    print(f"{'quorvel serve, ndjson, 1 connection':<38}{lines:>12,.0f}")
    print(f"{f'quorvel group, {all_cores} threads':<38}{group_all:>12,.0f}")
    print(f"{'quorvel serve, 64 connections':<38}{many[0]:>12,.0f}{many[1]:>9.3f}{many[2]:>9.3f}  {many[3]}")
    print(f"{'GET /healthz, 64 connections':<38}{bare[0]:>12,.0f}{bare[1]:>9.3f}{bare[2]:>9.3f}  {bare[3]}")
    print()
    share = many[0] / group_all
    print(f"64 connections: {share:.0%} of quorvel group's records per second (target at least 30%): "
          f"{'met' if share >= 0.30 else 'not met'}")
    print(f"64 connections: p99 {many[2]:.3f} ms (target under 10 ms): {'met' if many[2] < 10 else 'not met'}")
    ratio = lines / group_one
    print(f"ndjson, 1 connection: {ratio:.2f}x quorvel group on 1 thread (target at least 0.7x): "
          f"{'met' if ratio >= 0.7 else 'not met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
