"""quorvel.dask.group_dataframe on a real local cluster of two worker processes, against
group_frame on the same rows in spell order."""

import json
import glob
import os
import random
import sys

import pandas as pd
import pytest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.path.abspath(os.environ.get("QUORVEL_BUILD_DIR", os.path.join(SOURCE_DIR, "build")))
LIBRARY = os.path.join(BUILD_DIR, "libquorvel.so")
DEMO = os.path.join(BUILD_DIR, "refdata", "demo")
PACKAGE_DIR = os.path.join(SOURCE_DIR, "python")

sys.path.insert(0, PACKAGE_DIR)
# The worker processes import the package too.
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [PACKAGE_DIR, os.environ.get("PYTHONPATH")]))
os.environ.pop("QUORVEL_REFDATA_KEY", None)

import dask.dataframe as dd  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402

import quorvel.dask  # noqa: E402
from quorvel import Grouper, QuorvelError  # noqa: E402
from quorvel.dask import group_dataframe  # noqa: E402
from quorvel.frame import group_frame  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0")
    client = Client(cluster)
    try:
        yield client
    finally:
        client.close()
        cluster.close()


@pytest.fixture(scope="module")
def grouper():
    return Grouper(DEMO, library=LIBRARY)


def example_rows():
    """Every example request as episode rows, lists joined by ';' as in the command's CSV."""
    rows = []
    for path in sorted(glob.glob(os.path.join(SOURCE_DIR, "examples", "*.jsonl"))):
        for line in open(path):
            request = json.loads(line)
            for episode in request["Spell"]["Episodes"]:
                row = {"Group": request["Group"], "SpellId": request["Spell"]["Id"]}
                row.update({k: ";".join(v) if isinstance(v, list) else v for k, v in episode.items()})
                rows.append(row)
    return pd.DataFrame(rows, dtype=object).fillna("")


def generated_rows(spells):
    """Admitted spells of one to three episodes drawn from a few plausible cases, the same each run."""
    cases = [("J189;J449;E119", "", "340"), ("M161", "W371;Z943", "110"), ("I210;I10X;E119", "K401", "320"),
             ("S720;W19X", "W461;Z942", "110"), ("C349;E119", "X711;X352", "370"), ("K802", "J183;Y751", "100"),
             ("R074", "", "300"), ("T223;T312", "", "100")]
    rng = random.Random(20240601)
    rows = []
    for s in range(spells):
        age, sex, count = rng.randrange(18, 98), rng.randrange(1, 3), rng.randrange(1, 4)
        for e in range(count):
            diagnoses, procedures, specialty = cases[rng.randrange(len(cases))]
            last = e + 1 == count
            rows.append(("G%d" % s, str(e + 1), "RZZ", str(age), str(sex), "1", "19", "21", "19" if last else "98",
                         "1" if last else "8", str(rng.randrange(15)), specialty, specialty, "8", diagnoses,
                         procedures))
    return pd.DataFrame(rows, columns=["SpellId", "Id", "PROCODET", "Age", "SEX", "CLASSPAT", "ADMISORC", "ADMIMETH",
                                       "DISDEST", "DISMETH", "EpiDur", "MAINSPEF", "TRETSPEF", "NEOCARE", "Diagnosis",
                                       "Procedure"], dtype=object)


def in_spell_order(frame):
    """The rows of each spell together, by episode order ("Id" where it is a number), rows that tie
    as they came."""
    order = pd.to_numeric(frame["Id"], errors="coerce")
    keys = ["SpellId"] + (["Group"] if "Group" in frame.columns else [])
    return frame.assign(order=order).sort_values(keys + ["order"], kind="stable").drop(columns=["order"])


def grouped(frame, partitions, in_input_order=False, **options):
    result = group_dataframe(dd.from_pandas(frame, npartitions=partitions, sort=False), refdata=DEMO,
                             library=LIBRARY, **options).compute()
    if in_input_order:  # neither shuffled nor put in another order
        assert list(result.index) == list(frame.index)
    return result.sort_index()


def test_the_examples_give_group_frames_cells_however_they_are_partitioned(client, grouper):
    frame = example_rows()
    expected = group_frame(frame, grouper=grouper)
    # Spells whole in their partitions, then cut by the partitions' boundaries (each moves whole into
    # one partition), then with their rows shuffled.
    for partitions in (1, 7):
        pd.testing.assert_frame_equal(grouped(frame, partitions, in_input_order=True), expected)
    shuffled = frame.sample(frac=1, random_state=3)
    expected = group_frame(in_spell_order(shuffled), grouper=grouper).sort_index()
    pd.testing.assert_frame_equal(grouped(shuffled, 4), expected)


def test_spells_shuffled_across_partitions_give_group_frame_on_the_sorted_rows(client, grouper):
    frame = generated_rows(100000)
    shuffled = frame.sample(frac=1, random_state=11)
    expected = group_frame(in_spell_order(shuffled), method="APC", grouper=grouper).sort_index()
    result = grouped(shuffled, 8, method="APC")
    assert len(result) == len(frame)
    pd.testing.assert_frame_equal(result, expected)
    assert expected["Spell.HRG"].nunique() > 3
    # Each worker process prepared its plug-in once, whatever it grouped.
    assert client.run(lambda: quorvel.dask._preparations) == {worker: 1 for worker in client.scheduler_info()["workers"]}


def test_a_folder_the_workers_cannot_read_raises_here_with_the_reason(tmp_path):
    # Workers of their own: those of the other tests hold a plug-in prepared with the demo data.
    nowhere = str(tmp_path / "nowhere")
    frame = dd.from_pandas(example_rows(), npartitions=2)
    with LocalCluster(n_workers=1, processes=True, dashboard_address=":0") as cluster, Client(cluster):
        with pytest.raises(QuorvelError, match=f"reference data not prepared: {nowhere} is not a folder"):
            group_dataframe(frame, refdata=nowhere, library=LIBRARY)


EXTRACT = os.path.join(SOURCE_DIR, "examples", "apc_extract.csv")
EXTRACT_MAP = os.path.join(SOURCE_DIR, "examples", "apc_extract.map.toml")


def as_extract(frame):
    """Generated rows as an extract holds them: its own names, wide code columns, and a day in
    DD/MM/YYYY; with the map that reads them back."""
    out = frame.rename(columns={"SpellId": "PROVSPNO", "Id": "EPIORDER", "Age": "STARTAGE"}).drop(
        columns=["Diagnosis", "Procedure"])
    for field, prefix, width in (("Diagnosis", "DIAG_", 4), ("Procedure", "OPER_", 3)):
        codes = frame[field].str.split(";", expand=True).reindex(columns=range(width)).fillna("")
        for i in range(width):
            out[f"{prefix}{i + 1:02}"] = codes[i]
    out["CC_DATE"] = ["%02d/04/2022" % (1 + n % 28) for n in range(len(out))]
    column_map = {"group": "APC", "fields": {"SpellId": "PROVSPNO", "Id": "EPIORDER", "Age": "STARTAGE",
                                             "Diagnosis": "DIAG_*", "Procedure": ["OPER_01", "OPER_02", "OPER_03"],
                                             "CCDate": "CC_DATE"},
                  "dates": {"CCDate": "DD/MM/YYYY"}}
    return out, column_map


def test_a_column_map_gives_group_frames_cells_with_it(client, grouper):
    # The example extract (its rows not in spell order) through the map's file, and generated
    # spells shuffled across partitions through the same kind of map as a dict: the spell and
    # episode order come from the map's columns.
    extract = pd.read_csv(EXTRACT, dtype=str, keep_default_na=False)
    generated, generated_map = as_extract(generated_rows(3000))
    for frame, column_map, partitions in ((extract, EXTRACT_MAP, 2),
                                          (generated.sample(frac=1, random_state=5), generated_map, 6)):
        expected = group_frame(frame, map=column_map, sort=True, grouper=grouper).sort_index()
        pd.testing.assert_frame_equal(grouped(frame, partitions, map=column_map), expected)
        assert (expected["Errors"] == "").all() and expected["Spell.HRG"].nunique() > 1


def test_a_map_that_cannot_be_read_or_does_not_fit_raises_here(tmp_path):
    frame = dd.from_pandas(pd.read_csv(EXTRACT, dtype=str, keep_default_na=False), npartitions=2)
    missing = str(tmp_path / "missing.map.toml")
    bad = tmp_path / "bad.map.toml"
    bad.write_text('group = "APC"\n[fields]\nAge = STARTAGE\n')
    cases = [(missing, f"cannot read the column map {missing}"), (str(bad), f"{bad}: not TOML"),
             ({"fields": {"SpellId": "SPELL"}}, 'the frame has no column "SPELL", which the column map gives for SpellId'),
             ({"group": "APC", "fields": {"SpellId": "PROVSPNO", "Diagnosis": "DX_*"}},
              'no column of the frame matches "DX_\\*", which the column map gives for Diagnosis')]
    for column_map, message in cases:
        with pytest.raises(ValueError, match=message):
            group_dataframe(frame, map=column_map, refdata=DEMO, library=LIBRARY)


def test_what_cannot_be_grouped_is_refused():
    frame = dd.from_pandas(example_rows(), npartitions=2)
    with pytest.raises(ValueError, match="no 'Spell' column"):
        group_dataframe(frame, spell_id="Spell")
    with pytest.raises(ValueError, match='no "Group" column; name the grouping method with method='):
        group_dataframe(frame.drop(columns=["Group"]))
    with pytest.raises(TypeError, match="takes a Dask DataFrame"):
        group_dataframe(example_rows())
