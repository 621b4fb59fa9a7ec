"""Two builds of `quorvel serve` measured side by side: 64 keep-alive connections on /v1/group and
on /healthz, and 1 connection on /v1/group, in alternating turns on the same cores, so that a
machine shared with other work slows both alike. Prints the median of each build's turns.

Usage: bench/serve_side_by_side.py BEFORE/quorvel AFTER/quorvel [--turns N] [--seconds N] [--cores N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import serve_bench  # noqa: E402  (the records, the wrk script and the wrk run)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--turns", type=int, default=8)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--cores", type=int, default=8)
    args = parser.parse_args()
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:args.cores])
    path = serve_bench.records(200000)
    script = serve_bench.wrk_script(path)
    builds = {"before": args.before, "after": args.after}
    ports = {name: serve_bench.free_port() for name in builds}
    servers = [subprocess.Popen([exe, "serve", "--port", str(ports[name]), "--threads", str(args.cores)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for name, exe in builds.items()]
    runs = {name: {"group, 64": [], "healthz, 64": [], "group, 1": []} for name in builds}
    try:
        for port in ports.values():
            for _ in range(300):
                try:
                    urllib.request.urlopen(f"http://127.0.0.1:{port}/healthz", timeout=1)
                    break
                except OSError:
                    time.sleep(0.1)
        load_threads = max(1, args.cores // 2)
        for turn in range(args.turns):
            for name in ("before", "after") if turn % 2 == 0 else ("after", "before"):
                port = ports[name]
                runs[name]["group, 64"].append(serve_bench.run_wrk(port, script, 64, load_threads, args.seconds))
                runs[name]["healthz, 64"].append(
                    serve_bench.run_wrk(port, None, 64, load_threads, args.seconds, "/healthz"))
                runs[name]["group, 1"].append(serve_bench.run_wrk(port, script, 1, 1, args.seconds))
    finally:
        for server in servers:
            server.terminate()
            server.wait(60)
    print(f"{args.turns} turns of {args.seconds} s each on {args.cores} cores; medians")
    print(f"{'run':<24}{'build':<8}{'requests/s':>12}{'p50 ms':>9}{'p99 ms':>9}   turns")
    for kind in runs["before"]:
        for name in builds:
            each = runs[name][kind]
            print(f"{kind:<24}{name:<8}{statistics.median(r[0] for r in each):>12,.0f}"
                  f"{statistics.median(r[1] for r in each):>9.3f}{statistics.median(r[2] for r in each):>9.3f}   "
                  f"{', '.join(f'{r[0]:,.0f}' for r in each)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
