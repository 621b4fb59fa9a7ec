"""Spells per second where the data lives: PostgreSQL through the aggregate quorvel_spell (one
backend, then N processes of a parallel plan), and Dask's group_dataframe on N worker processes,
each beside `quorvel group` on N threads over the same spells.

The spells are those of bench/python_bench.py (one to three APC episodes each), as episode rows:
a CSV file for the command and for Dask (read by the workers: in files of whole spells; as one
file read in blocks, whose cut spells move whole into one block; and with its rows in another
order, which the workers shuffle by spell), and a table
hash-partitioned by spell for PostgreSQL (which groups a partition's spells whole on one worker).
PostgreSQL runs on a private server started as the tests start theirs (tests/sql/pg_server.py).

Usage: sql_bench.py BUILD_DIR [--dask] [SPELLS] [N...]   (defaults: 200000 spells; N = 1, 4 and 8)
--dask measures Dask (and the command) only, without PostgreSQL.
"""

import csv
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "python"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "sql"))
sys.path.insert(0, HERE)

from python_bench import CASES  # noqa: E402

COLUMNS = ["SpellId", "Id", "PROCODET", "Age", "SEX", "CLASSPAT", "ADMISORC", "ADMIMETH", "DISDEST", "DISMETH",
           "EpiDur", "MAINSPEF", "TRETSPEF", "NEOCARE", "Diagnosis", "Procedure"]


def episode_rows(spells):
    """python_bench's spells as episode rows: lists in one cell, separated by ';'."""
    rng = random.Random(20240601)
    for s in range(spells):
        age, sex, count = rng.randrange(18, 98), rng.randrange(1, 3), rng.randrange(1, 4)
        for e in range(count):
            diagnoses, procedures, specialty = CASES[rng.randrange(len(CASES))]
            last = e + 1 == count
            yield [f"P{s}", str(e + 1), "RZZ", str(age), str(sex), "1", "19", "21", "19" if last else "98",
                   "1" if last else "8", str(rng.randrange(15)), specialty, specialty, "8",
                   diagnoses.replace('"', "").replace(",", ";"), procedures.replace('"', "").replace(",", ";")]


def write_inputs(folder, spells, parts):
    """One CSV file of every row, the same rows in parts files of whole spells, and in a file of
    their own in another order."""
    whole = os.path.join(folder, f"sql_apc_{spells}.csv")
    shuffled = os.path.join(folder, f"sql_apc_{spells}_shuffled.csv")
    pieces = [os.path.join(folder, f"sql_apc_{spells}_part{p:02d}.csv") for p in range(parts)]
    if all(os.path.exists(path) for path in [whole, shuffled] + pieces):
        return whole, pieces, shuffled
    outs = [open(piece, "w", newline="") for piece in pieces]
    writers = [csv.writer(out) for out in outs]
    with open(whole, "w", newline="") as out:
        writer = csv.writer(out)
        for w in [writer] + writers:
            w.writerow(COLUMNS)
        for row in episode_rows(spells):
            writer.writerow(row)
            writers[int(row[0][1:]) * parts // spells].writerow(row)
    for out in outs:
        out.close()
    with open(whole) as source:
        header, *rows = source.readlines()
    random.Random(7).shuffle(rows)
    with open(shuffled, "w") as out:
        out.writelines([header] + rows)
    return whole, pieces, shuffled


def command_rate(build, path, spells, threads):
    start = time.perf_counter()
    subprocess.run([os.path.join(build, "quorvel"), "group", "--quiet", "--group", "APC", "--threads", str(threads),
                    "--output", os.devnull, path], check=True, env=dict(os.environ, QUORVEL_REFDATA_KEY=""))
    return spells / (time.perf_counter() - start)


def best_of(times, measure):
    return max(measure() for _ in range(times))


# -- PostgreSQL --------------------------------------------------------------------------------

QUERY = """SELECT count(reply->>'HRG') FROM (
             SELECT quorvel_group(quorvel_spell('APC', spellid, to_jsonb(e) ORDER BY id)) AS reply
             FROM episodes e GROUP BY spellid) grouped"""


def postgres_rates(build, csv_path, spells, counts):
    from pg_server import Server
    server = Server(build, settings={"max_worker_processes": "32", "max_parallel_workers": "32"})
    try:
        types = {"Id": "int", "Age": "int", "EpiDur": "int", "Diagnosis": "text[]", "Procedure": "text[]"}
        columns = ", ".join(f"{name.lower()} {types.get(name, 'text')}" for name in COLUMNS)
        partitions = 32
        server.sql(f"""
            CREATE EXTENSION quorvel;
            CREATE TABLE staging ({", ".join(f"{name.lower()} text" for name in COLUMNS)});
            CREATE TABLE episodes ({columns}) PARTITION BY HASH (spellid);
            DO $$ BEGIN FOR i IN 0..{partitions - 1} LOOP
              EXECUTE format('CREATE TABLE episodes%s PARTITION OF episodes
                              FOR VALUES WITH (MODULUS {partitions}, REMAINDER %s)', i, i);
            END LOOP; END $$;""")
        with open(csv_path) as source:
            server.sql("COPY staging FROM STDIN WITH (FORMAT csv, HEADER);\n" + source.read() + "\\.\n")
        server.sql("""INSERT INTO episodes SELECT spellid, id::int, procodet, age::int, sex, classpat, admisorc,
                        admimeth, disdest, dismeth, epidur::int, mainspef, tretspef, neocare,
                        string_to_array(nullif(diagnosis, ''), ';'), string_to_array(nullif(procedure, ''), ';')
                      FROM staging;
                      DROP TABLE staging; VACUUM ANALYZE episodes;""")
        server.sql(QUERY)  # warm: the table in shared buffers

        def rate(processes):
            settings = ("SET max_parallel_workers_per_gather = 0;" if processes == 1 else
                        f"""SET enable_partitionwise_aggregate = on; SET parallel_setup_cost = 0;
                            SET parallel_tuple_cost = 0; SET max_parallel_workers_per_gather = {processes - 1};""")
            start = time.perf_counter()
            assert server.sql(settings + QUERY) == [[str(spells)]]
            return spells / (time.perf_counter() - start)

        return {n: best_of(3, lambda: rate(n)) for n in counts}
    finally:
        server.stop()


# -- Dask --------------------------------------------------------------------------------------

def dask_rates(build, whole_path, pieces, shuffled_path, spells, counts):
    import dask.dataframe as dd
    from distributed import Client, LocalCluster
    from quorvel.dask import group_dataframe
    os.environ["PYTHONPATH"] = os.path.join(SOURCE, "python")
    refdata, library = os.path.join(build, "refdata", "demo"), os.path.join(build, "libquorvel.so")
    rates = {}
    for n in counts:
        with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
                Client(cluster) as client:
            client.run(lambda: None)

            def rate(frame):
                start = time.perf_counter()
                grouped = group_dataframe(frame, method="APC", refdata=refdata, library=library)
                assert grouped.map_partitions(len).compute().sum() > spells
                return spells / (time.perf_counter() - start)

            read = dict(dtype=str, keep_default_na=False)
            blocks = os.path.getsize(whole_path) // len(pieces) + 1
            whole = dd.read_csv(pieces, blocksize=None, **read)
            cut = dd.read_csv(whole_path, blocksize=blocks, **read)
            shuffled = dd.read_csv(shuffled_path, blocksize=blocks, **read)
            rate(whole)  # warm: every worker prepared
            rates[n] = (best_of(3, lambda: rate(whole)), best_of(3, lambda: rate(cut)),
                        best_of(2, lambda: rate(shuffled)))
    return rates


def main():
    build = os.path.abspath(sys.argv[1])
    arguments = sys.argv[2:]
    dask_only = "--dask" in arguments
    arguments = [argument for argument in arguments if argument != "--dask"]
    spells = int(arguments[0]) if arguments else 200_000
    counts = [int(n) for n in arguments[1:]] or [1, 4, 8]
    os.environ.pop("QUORVEL_REFDATA_KEY", None)
    folder = os.path.join(build, "bench-data")
    os.makedirs(folder, exist_ok=True)
    whole_path, pieces, shuffled_path = write_inputs(folder, spells, 4 * max(counts))
    command = {n: best_of(3, lambda: command_rate(build, whole_path, spells, n)) for n in counts}
    print(f"{spells} APC spells ({sum(1 for _ in open(whole_path)) - 1} episode rows); spells per second, best of 3")
    if not dask_only:
        postgres = postgres_rates(build, whole_path, spells, counts)
        print(f"{'N':>3} {'quorvel group':>14} {'PostgreSQL':>11} {'ratio':>6}")
        for n in counts:
            print(f"{n:>3} {command[n]:>14,.0f} {postgres[n]:>11,.0f} {postgres[n] / command[n]:>6.2f}", flush=True)
    dask = dask_rates(build, whole_path, pieces, shuffled_path, spells, counts)
    print("Dask: files of whole spells; one sorted file read in blocks (spells cut at a block's end move "
          "whole); the rows in another order (shuffled by spell)")
    print(f"{'N':>3} {'quorvel group':>14} {'whole':>9} {'ratio':>6} {'blocks':>9} {'ratio':>6} {'shuffled':>9} "
          f"{'ratio':>6}")
    for n in counts:
        cells = " ".join(f"{rate:>9,.0f} {rate / command[n]:>6.2f}" for rate in dask[n])
        print(f"{n:>3} {command[n]:>14,.0f} {cells}", flush=True)


if __name__ == "__main__":
    main()
