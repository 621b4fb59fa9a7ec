"""Extracts as hospitals pull them, through `quorvel group --map --sort` and group_frame alike: one
generated extract of every shape gives the canonical file's output fields, bad maps say the same
in both, and sorting beyond its memory budget stays near the budget."""

import csv
import datetime
import io
import os
import random
import subprocess

import pandas as pd
import pytest

from conftest import COMMAND, SOURCE_DIR
from quorvel.frame import group_frame

EXTRACT = os.path.join(SOURCE_DIR, "examples", "apc_extract.csv")
EXTRACT_MAP = os.path.join(SOURCE_DIR, "examples", "apc_extract.map.toml")
GOLDEN = os.path.join(SOURCE_DIR, "tests", "golden", "apc_extract.out.csv")
ENV = {k: v for k, v in os.environ.items() if k != "QUORVEL_REFDATA_KEY"}

CASES = [  # diagnoses, procedures, specialty
    (["J189", "J449", "E119"], [], "340"), (["M161"], ["W371", "Z943"], "110"),
    (["I210", "I10X", "E119"], ["K401"], "320"), (["S720", "W19X"], ["W461", "Z942"], "110"),
    (["R074"], [], "300"), (["K802"], ["J183", "Y751"], "100"), (["I251", "E119"], [], "320"),
]

CANONICAL = ["Ref", "Group", "SpellId", "Id", "PROCODET", "Age", "SEX", "CLASSPAT", "ADMISORC", "ADMIMETH", "DISDEST",
             "DISMETH", "EpiDur", "MAINSPEF", "TRETSPEF", "NEOCARE", "CRITICALCAREDAYS", "Diagnosis", "Procedure",
             "ACC_CCUF", "BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD", "DSD", "LSD", "CCL2D", "CCL3D", "CC_Start_Date",
             "CC_Discharge_Date", "CCDate", "DISDATE", "NCC_CCUF", "Age_days", "GestLen", "PerWt", "CCAC", "PATIENT",
             "WARD"]
RENAMED = {"Group": "ACTIVITY", "SpellId": "PROVSPNO", "Id": "EPIORDER", "PROCODET": "PROCODE", "Age": "STARTAGE",
           "EpiDur": "EPI_LOS", "CRITICALCAREDAYS": "CC_DAYS", "ACC_CCUF": "UNIT_FUNCTION", "CC_Start_Date": "CC_START",
           "CC_Discharge_Date": "CC_END", "CCDate": "CARE_DATE", "DISDATE": "DISCHARGE", "NCC_CCUF": "NCC_UNIT",
           "Age_days": "AGE_DAYS", "GestLen": "GESTATION", "PerWt": "WEIGHT"}
WIDE = {"Diagnosis": ("DIAG_{:02}", 20), "Procedure": ("OPER_{:02}", 24), "CCAC": ("CCAC_{:02}", 8)}
ISO = ("CC_Start_Date", "CC_Discharge_Date")
UK = ("CCDate", "DISDATE")
MAP = ("[fields]\n" + "".join(f'{field} = "{column}"\n' for field, column in RENAMED.items()) +
       'Diagnosis = "DIAG_*"\nProcedure = "OPER_*"\nCCAC = "CCAC_*"\n[dates]\n' +
       "".join(f'{field} = "YYYY-MM-DD"\n' for field in ISO) + "".join(f'{field} = "DD/MM/YYYY"\n' for field in UK))


def generate(spells, seed=20240601):
    """Episode rows of admitted care, adult and neonatal critical care, canonical: one dict a row,
    in spell order, list fields as ";" texts, dates as YYYYMMDD."""
    rng = random.Random(seed)
    rows = []
    day0 = datetime.date(2022, 4, 1)
    for s in range(spells):
        kind = rng.random()
        ward, patient = f"W{rng.randrange(1, 30)}", f"P{rng.randrange(10**6):06}"
        if kind < 0.8:
            age, sex, episodes = str(rng.randrange(18, 98)), str(rng.randrange(1, 3)), rng.randrange(1, 4)
            for e in range(episodes):
                diagnoses, procedures, specialty = rng.choice(CASES)
                last = e + 1 == episodes
                rows.append({"Group": "APC", "SpellId": f"A{s}", "Id": str(e + 1), "PROCODET": "RZZ", "Age": age,
                             "SEX": sex, "CLASSPAT": "1", "ADMISORC": "19", "ADMIMETH": "21",
                             "DISDEST": "19" if last else "98", "DISMETH": "1" if last else "8",
                             "EpiDur": str(rng.randrange(15)), "MAINSPEF": specialty, "TRETSPEF": specialty,
                             "NEOCARE": "8", "CRITICALCAREDAYS": str(rng.randrange(3)) if rng.random() < 0.2 else "",
                             "Diagnosis": ";".join(diagnoses), "Procedure": ";".join(procedures)})
        elif kind < 0.9:
            start = day0 + datetime.timedelta(days=rng.randrange(300))
            end = start + datetime.timedelta(days=rng.randrange(8))
            row = {"Group": "ACC", "SpellId": f"C{s}", "Id": "1", "ACC_CCUF": rng.choice(["01", "02", "04"]),
                   "CC_Start_Date": start.strftime("%Y%m%d"), "CC_Discharge_Date": end.strftime("%Y%m%d")}
            for name in ("BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD", "DSD", "LSD", "CCL2D", "CCL3D"):
                row[name] = str(rng.randrange(4))
            rows.append(row)
        else:
            start = day0 + datetime.timedelta(days=rng.randrange(300))
            days = rng.randrange(1, 6)
            weight, gestation = f"{rng.uniform(0.9, 3.5):.3f}", str(rng.randrange(26, 41))
            for d in range(days):
                rows.append({"Group": "NCC", "SpellId": f"N{s}", "Id": str(d + 1), "PROCODET": "RQ301",
                             "CCDate": (start + datetime.timedelta(days=d)).strftime("%Y%m%d"),
                             "DISDATE": (start + datetime.timedelta(days=days - 1)).strftime("%Y%m%d"),
                             "NCC_CCUF": rng.choice(["01", "03"]), "Age_days": str(d), "DISMETH": "1",
                             "GestLen": gestation, "PerWt": weight,
                             "CCAC": ";".join(rng.sample(["02", "03", "04", "10"], rng.randrange(0, 3)))})
        for row in rows[-1:]:
            row.update(PATIENT=patient, WARD=ward)
    for ref, row in enumerate(rows):
        row["Ref"] = f"R{ref}"
    return rows


def write(path, rows, header, delimiter=","):
    with open(path, "w", newline="") as out:
        writer = csv.DictWriter(out, header, delimiter=delimiter, lineterminator="\n")
        writer.writeheader()
        for row in rows:
            writer.writerow({name: row.get(name, "") for name in header})


def as_extract(row):
    """A canonical row as the extract holds it: other names, wide code columns, other date forms."""
    out = {}
    for name, value in row.items():
        if name in WIDE:
            pattern, count = WIDE[name]
            for i, code in enumerate(value.split(";") if value else [], 1):
                out[pattern.format(i)] = code
            continue
        if value and name in ISO:
            value = f"{value[:4]}-{value[4:6]}-{value[6:]}"
        elif value and name in UK:
            value = f"{value[6:]}/{value[4:6]}/{value[:4]}"
        out[RENAMED.get(name, name)] = value
    return out


def extract_header():
    header = []
    for name in CANONICAL:
        if name in WIDE:
            pattern, count = WIDE[name]
            header += [pattern.format(i) for i in range(1, count + 1)]
        else:
            header.append(RENAMED.get(name, name))
    return header


def group(*arguments):
    return subprocess.run([COMMAND, "group", "--quiet", *arguments], env=ENV, capture_output=True, text=True)


def read(text_or_path):
    source = io.StringIO(text_or_path) if "\n" in text_or_path else text_or_path
    return pd.read_csv(source, dtype=str, keep_default_na=False)


def output_fields(frame, ref):
    """The output's own columns (from its SpellId on), by the input row they belong to."""
    own = frame.iloc[:, list(frame.columns).index("SpellId"):]
    return own.set_index(frame[ref]).sort_index()


def test_an_extract_of_every_shape_gives_the_canonical_output_fields(tmp_path, grouper):
    rows = generate(3000)
    canonical = tmp_path / "canonical.csv"
    write(canonical, rows, CANONICAL)
    shuffled = [as_extract(row) for row in rows]
    random.Random(5).shuffle(shuffled)
    wide = tmp_path / "extract.csv"
    semicolons = tmp_path / "extract-semicolons.csv"
    write(wide, shuffled, extract_header())
    write(semicolons, shuffled, extract_header(), delimiter=";")
    map_path = tmp_path / "extract.map.toml"
    map_path.write_text(MAP)

    expected = group(str(canonical))
    assert expected.returncode == 0, expected.stderr
    expected = read(expected.stdout)
    assert len(expected) == len(rows) > 4000
    assert "Input:" not in "".join(expected["Errors"]), "every generated row can be sent"
    wanted = output_fields(expected, "Ref")
    for path in (wide, semicolons):
        run = group("--map", str(map_path), "--sort", str(path))
        assert run.returncode == 0, run.stderr
        got = read(run.stdout)
        assert list(got.columns[:len(extract_header())]) == extract_header(), "every input column kept, first"
        pd.testing.assert_frame_equal(output_fields(got, "Ref"), wanted, check_names=False)
        # group_frame on the same file gives the same cells, in the same places.
        frame = pd.read_csv(path, dtype=str, keep_default_na=False, sep=None if path == semicolons else ",",
                            engine="python" if path == semicolons else "c")
        pd.testing.assert_frame_equal(group_frame(frame, map=str(map_path), sort=True, grouper=grouper), got)

    out = tmp_path / "out.csv"
    unsorted = group("--map", str(map_path), "--output", str(out), str(wide))
    assert unsorted.returncode == 3
    assert "comes back after other spells" in unsorted.stderr and "give --sort" in unsorted.stderr
    assert not out.exists(), "nothing written"
    with pytest.raises(ValueError, match="comes back after other spells .*give sort=True"):
        group_frame(read(str(wide)), map=str(map_path), grouper=grouper)


def test_the_example_extract_gives_one_golden_file_through_the_command_and_the_frame(grouper):
    expected = open(GOLDEN).read()
    run = group("--threads", "1", "--map", EXTRACT_MAP, "--sort", EXTRACT)
    assert run.returncode == 0, run.stderr
    assert run.stdout == expected
    pd.testing.assert_frame_equal(group_frame(read(EXTRACT), map=EXTRACT_MAP, sort=True, grouper=grouper),
                                  read(GOLDEN))
    # The map as a dict is the same map.
    import tomllib
    with open(EXTRACT_MAP, "rb") as file:
        as_dict = tomllib.load(file)
    pd.testing.assert_frame_equal(group_frame(read(EXTRACT), map=as_dict, sort=True, grouper=grouper), read(GOLDEN))


BAD_MAPS = [  # the map, the extract's header, what both say after the map's name (and the command's "line N: ")
    ('colour = "blue"\n', "PROVSPNO",
     '"colour" is no part of a column map, which holds group, [fields] and [dates]'),
    ("group = 7\n", "PROVSPNO", 'group must be a text naming the grouping method of every row, such as "APC"'),
    ('[fields]\nAge = 12\n', "PROVSPNO",
     '[fields] Age must name a column ("STARTAGE"), a pattern of columns ("DIAG_*") or a list of columns '
     '(["OPER_01", "OPER_02"])'),
    ('[dates]\nCCDate = "MM/DD/YYYY"\n', "PROVSPNO",
     '[dates] CCDate: "MM/DD/YYYY" is no date form: give YYYY-MM-DD, YYYYMMDD, DD/MM/YYYY, DD-MM-YYYY or DD.MM.YYYY'),
    ('group = "APC"\n[fields]\nGroup = "KIND"\n', "PROVSPNO",
     "[fields] Group names a column of methods, and group the method of every row: keep one of them"),
    ('group = "APC"\n[fields]\nSpellId = "PROVSPNO"\nDiagnoses = "DIAG_*"\n', "PROVSPNO,DIAG_01",
     "[fields] Diagnoses is no input field of any grouping method"),
    ('group = "APC"\n[fields]\nSpellId = "PROVSPNO"\nAge = ["A1", "A2"]\n', "PROVSPNO,A1,A2",
     "[fields] Age holds one text, not a list: map it to one column, not a pattern or a list of columns"),
    ('group = "APC"\n[fields]\nSpellId = "PROVSPNO"\n[dates]\nDiagnosis = "YYYYMMDD"\n', "PROVSPNO",
     "[dates] Diagnosis is a list of codes, not a date"),
]


@pytest.mark.parametrize("toml, header, message", BAD_MAPS)
def test_a_bad_map_says_the_same_through_the_command_and_the_frame(tmp_path, grouper, toml, header, message):
    map_path = tmp_path / "map.toml"
    map_path.write_text(toml)
    extract = tmp_path / "extract.csv"
    extract.write_text(header + "\n" + ",".join("1" for _ in header.split(",")) + "\n")
    run = group("--map", str(map_path), str(extract))
    assert run.returncode == 1, run.stderr
    said = run.stderr.splitlines()[0]
    assert said.startswith(f"quorvel group: {map_path} line ") and said.endswith(": " + message), said
    with pytest.raises(ValueError) as raised:
        group_frame(read(str(extract)), map=str(map_path), grouper=grouper)
    assert str(raised.value) == f"{map_path}: {message}"


def test_a_value_not_of_its_form_is_a_bad_row_naming_its_column_and_the_form(tmp_path, grouper):
    extract = tmp_path / "ncc.csv"
    extract.write_text("SPELL,DAY,CARE_DATE,NCC_CCUF\nN1,1,01/03/2023,01\nN2,1,2023-03-01,01\nN3,1,31/02/2023,01\n")
    map_path = tmp_path / "map.toml"
    map_path.write_text('group = "NCC"\n[fields]\nSpellId = "SPELL"\nId = "DAY"\nCCDate = "CARE_DATE"\n'
                        '[dates]\nCCDate = "DD/MM/YYYY"\n')
    run = group("--map", str(map_path), str(extract))
    assert run.returncode == 0, run.stderr
    errors = list(read(run.stdout)["Errors"])
    frame_errors = list(group_frame(read(str(extract)), map=str(map_path), grouper=grouper)["Errors"])
    for row, value in ((1, "2023-03-01"), (2, "31/02/2023")):
        said = (f'Input: the cell in column 3 ("CARE_DATE") holds "{value}", which is no date of the form DD/MM/YYYY '
                f"that the column map gives for CCDate")
        assert errors[row] == f"{said} ({extract} line {row + 2})"
        assert frame_errors[row] == f"{said} (row {row})"
    assert not errors[0].startswith("Input:")


def peak_rss_kib(arguments):
    """Runs the command; its peak resident memory in KiB. Through time(1): a child forked from this
    interpreter would count the interpreter's memory as its own until it runs the command."""
    run = subprocess.run(["/usr/bin/time", "-f", "peak %M", COMMAND, "group", "--quiet", *arguments], env=ENV,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    assert run.returncode == 0, run.stderr
    return int(run.stderr.strip().splitlines()[-1].split()[-1])


def test_sorting_ten_times_its_memory_stays_near_it_and_gives_the_in_memory_output(tmp_path):
    rows = [row for row in generate(80000, seed=9) if row["Group"] == "APC"]
    canonical = tmp_path / "canonical.csv"
    write(canonical, rows, CANONICAL)
    shuffled = list(rows)
    random.Random(2).shuffle(shuffled)
    extract = tmp_path / "shuffled.csv"
    write(extract, shuffled, CANONICAL)
    budget = 1 << 20
    assert os.path.getsize(extract) > 10 * budget
    spilled, in_memory = tmp_path / "spilled.csv", tmp_path / "in-memory.csv"
    streamed = peak_rss_kib(["--threads", "2", "--output", "/dev/null", str(canonical)])
    sorting = peak_rss_kib(["--threads", "2", "--sort", "--sort-memory", "1M", "--output", str(spilled),
                            str(extract)])
    held = peak_rss_kib(["--threads", "2", "--sort", "--output", str(in_memory), str(extract)])
    assert spilled.read_bytes() == in_memory.read_bytes()
    assert [name for name in os.listdir(tmp_path) if name.startswith(".")] == [], "no temporary file left"
    # Beyond what the same run takes without sorting, the budget and the merge's buffers.
    assert sorting - streamed < 3 * budget // 1024, (streamed, sorting, held)
    assert held - streamed > 10 * budget // 1024, "the in-memory sort holds the input"
