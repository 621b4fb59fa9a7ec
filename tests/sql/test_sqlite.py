"""The SQLite extension through Python's sqlite3 module and the sqlite3 command: replies against the
command's, the aggregate over tables of episodes, errors, and preparation with its key."""

import csv
import io
import json
import os
import re
import sqlite3
import subprocess

import pytest

from conftest import (BUILD_DIR, DEFAULT_ENV, DEMO, EPISODES_CSV, EXTRACT_CSV, EXTRACT_MAP, check_extract, encipher,
                      reply_cells, same_cells)

EXTENSION = os.path.join(BUILD_DIR, "libquorvel_sqlite.so")


def connect(prepare=True):
    connection = sqlite3.connect(":memory:")
    connection.enable_load_extension(True)
    connection.load_extension(EXTENSION)
    connection.enable_load_extension(False)
    if prepare:
        connection.execute("SELECT quorvel_prepare(?)", (DEMO,))
    return connection


def run_shell(script, env=None):
    """The sqlite3 command on script, in a process of its own (so with no plug-in prepared)."""
    return subprocess.run(["sqlite3", "-batch", ":memory:"], input=f".load {EXTENSION}\n{script}",
                          capture_output=True, text=True, env=dict(DEFAULT_ENV, **(env or {})))


def spell_sql(columns, order=None):
    """quorvel_spell over the table episodes, with json_object of the columns given."""
    pairs = ", ".join(f"'{name}', {name}" for name in columns)
    return (f"SELECT SpellId, quorvel_group(quorvel_spell(\"Group\", SpellId, json_object({pairs})"
            f"{', ' + order if order else ''})) FROM episodes GROUP BY SpellId")


def check_against_command(replies, episode_rows):
    rows, grouped = episode_rows
    seen = {}
    for row, command_row in zip(rows, grouped):
        index = seen.get(row["SpellId"], 0)
        seen[row["SpellId"]] = index + 1
        reply = json.loads(replies[row["SpellId"]])
        assert reply["Id"] == row["SpellId"]
        assert same_cells(reply_cells(reply, index), command_row)


def test_every_example_request_gets_the_commands_reply(example_requests):
    connection = connect()
    for request, reply in example_requests:
        assert connection.execute("SELECT quorvel_group(?)", (request,)).fetchone()[0] == reply
    # And through the sqlite3 command, as a table of requests.
    values = ",".join("(%d, '%s')" % (n, request.replace("'", "''")) for n, (request, _) in enumerate(example_requests))
    shell = run_shell(f"SELECT quorvel_prepare('{DEMO}');\nCREATE TABLE requests (n, request);\n"
                      f"INSERT INTO requests VALUES {values};\nSELECT quorvel_group(request) FROM requests ORDER BY n;\n")
    assert shell.returncode == 0, shell.stderr
    assert shell.stdout.splitlines() == ["1"] + [reply for _, reply in example_requests]


def test_the_aggregate_over_the_example_episodes_gives_the_commands_output(episode_rows):
    header = open(EPISODES_CSV).readline().strip().split(",")
    fields = [name for name in header if name not in ("Group", "SpellId")]
    # The command's .import: every cell a text, an empty cell an empty text, the file's order in rowid.
    shell = run_shell(f"SELECT quorvel_prepare('{DEMO}');\n.import --csv {EPISODES_CSV} episodes\n"
                      f".mode list\n.separator \"\\t\"\n{spell_sql(fields, order='rowid')};\n")
    assert shell.returncode == 0, shell.stderr
    check_against_command(dict(line.split("\t") for line in shell.stdout.splitlines()[1:]), episode_rows)

    # Typed columns: integers for numbers, lists as JSON arrays, NULL for empty cells; the rows are
    # stored in reverse and put back in order by the episode order argument.
    rows, _ = episode_rows
    connection = connect()
    quoted = ", ".join(f'"{name}"' for name in header)
    connection.execute(f"CREATE TABLE episodes (n INTEGER, {quoted})")
    for n, row in reversed(list(enumerate(rows))):
        cells = [row[name] or None for name in header]
        cells = [int(cell) if cell and cell.isdigit() and name not in ("Diagnosis", "Procedure") and cell[0] != "0"
                 else json.dumps(cell.split(";")) if cell and name in ("Diagnosis", "Procedure") else cell
                 for name, cell in zip(header, cells)]
        connection.execute(f"INSERT INTO episodes VALUES (?, {', '.join('?' * len(header))})", [n] + cells)
    columns = [f"json({name})" if name in ("Diagnosis", "Procedure") else name for name in fields]
    pairs = ", ".join(f"'{name}', {column}" for name, column in zip(fields, columns))
    replies = dict(connection.execute(
        f"SELECT SpellId, quorvel_group(quorvel_spell(\"Group\", SpellId, json_object({pairs}), n)) "
        "FROM episodes GROUP BY SpellId"))
    check_against_command(replies, episode_rows)


def spell_of(connection, rows, order=False):
    """quorvel_spell('APC', 'S1', row[, order]) over JSON rows given as SQL expressions."""
    values = " UNION ALL ".join(f"SELECT {n} AS n, {row} AS row" for n, row in enumerate(rows))
    return json.loads(connection.execute(
        f"SELECT quorvel_spell('APC', 'S1', row{', -n' if order else ''}) FROM ({values})").fetchone()[0])


def test_columns_are_matched_to_fields_and_values_become_the_plug_ins_texts():
    connection = connect()
    request = spell_of(connection, ["""json_object('id', 1, 'AGE', 71, 'EpiDur', 4.5, 'sex', NULL, 'classpat', '',
        'ward', 'extra', 'diagnosis', 'I210;I10X;;E119', 'procedure', json_array('K401', NULL, 'Z943'),
        'procodet', date('2021-04-01'), 'admimeth', '2021-04-02 10:30:00', 'neocare', json('true'))"""])
    assert request == {"Group": "APC", "Spell": {"Id": "S1", "Episodes": [{
        "Id": "1", "Age": "71", "EpiDur": "4.5", "Diagnosis": ["I210", "I10X", "E119"],
        "Procedure": ["K401", "Z943"], "PROCODET": "20210401", "ADMIMETH": "20210402", "NEOCARE": "true"}]}}
    # The order argument puts episodes in place; a NULL episode sends nothing.
    rows = ["json_object('id', 'a')", "NULL", "json_object('id', 'b')", "json_object('id', 'c')"]
    assert [e["Id"] for e in spell_of(connection, rows, order=True)["Spell"]["Episodes"]] == ["c", "b", "a"]
    assert [e["Id"] for e in spell_of(connection, rows)["Spell"]["Episodes"]] == ["a", "b", "c"]
    reply = json.loads(connection.execute(
        "SELECT quorvel_group(quorvel_spell('XYZ', 7, json_object('id', 1)))").fetchone()[0])
    assert reply["Errors"][0]["Message"].startswith("Unknown grouping method")


BAD_ROWS = [
    ("json_object('id', 1, 'diagnosis', json_object('a', 1))",
     'column "diagnosis" holds a JSON object, but the field Diagnosis takes a list of texts'),
    ("json_object('id', 1, 'age', json_array(1, 2))",
     'column "age" holds an array, but the field Age takes one text or number'),
    ("json_object('id', 1, 'diagnosis', json_array(json_array('A')))", "holds a nested array or object"),
    ("json_object('ward', 1, 'bed', 2)", "none of the row's columns (ward, bed) is an input field of APC"),
    ("json_object('Age', 1, 'age', 2)", 'the columns "Age" and "age" both name the field Age of APC'),
    ("'[1]'", "an episode is a JSON object of its columns"),
    ("'{not json'", "an episode is a JSON object of its columns"),
]


@pytest.mark.parametrize("row, message", BAD_ROWS)
def test_a_row_no_field_can_take_is_refused(row, message):
    with pytest.raises(sqlite3.OperationalError, match=re.escape(message)):
        spell_of(connect(), [row])


def test_a_spell_of_two_methods_and_a_request_with_a_nul_are_refused():
    connection = connect()
    with pytest.raises(sqlite3.OperationalError, match="the rows of spell S1 name two methods, APC and NAC"):
        connection.execute("SELECT quorvel_spell(m, 'S1', json_object('id', 1)) "
                           "FROM (SELECT 'APC' AS m UNION ALL SELECT 'NAC')").fetchone()
    with pytest.raises(sqlite3.OperationalError, match="a request holds a NUL character"):
        connection.execute("SELECT quorvel_group(CAST(? AS TEXT))", ("{}\0{}",)).fetchone()


def test_explain_and_schema(example_requests):
    connection = connect()
    request, reply = example_requests[1]
    explained = json.loads(connection.execute(
        "SELECT quorvel_explain(json_set(?, '$.WhyNot', json_array('HN12A')))", (request,)).fetchone()[0])
    assert {k: v for k, v in explained.items() if k != "Trace"} == json.loads(reply)
    assert [answer["HRG"] for answer in explained["Trace"]["WhyNot"]] == ["HN12A"]
    modes = connection.execute(
        "SELECT group_concat(json_extract(value, '$.Name')) FROM json_each(quorvel_schema(), '$.SpellEpisode.Modes')")
    assert modes.fetchone()[0] == "APC,NAC,EM,ACC,NCC,PCC,NRD"


def test_preparation_errors_and_the_key(tmp_path, example_requests):
    shell = run_shell("SELECT quorvel_group('{}');\n")
    assert "quorvel: the plug-in is not prepared: call quorvel_prepare(folder) first" in shell.stderr

    bad_integer = encipher(str(tmp_path / "bad-integer"), {"Lists.csv": "Rank,A,x1\n"})
    missing = encipher(str(tmp_path / "missing"))
    os.remove(os.path.join(missing, "Code.csv.enc"))
    os.remove(os.path.join(missing, "Lists.csv.enc"))
    key = "Secret-Key-4711"
    keyed = encipher(str(tmp_path / "keyed"), key=key)
    nowhere = str(tmp_path / "nowhere")
    connection = connect(prepare=False)
    cases = [
        ((bad_integer,), f"reference data not prepared from {bad_integer}/: ImportLists - bad integer 'x1'"),
        ((missing,), f"reference data not prepared from {missing}/: missing Lists.csv.enc, Code.csv.enc"),
        ((keyed,), f"reference data not prepared from {keyed}/: no row of the reference files reads under the key"),
        ((keyed, "Wrong-Key-1"), f"reference data not prepared from {keyed}/: no row of the reference files reads under the key"),
        ((nowhere,), f"reference data not prepared: {nowhere} is not a folder"),
    ]
    for arguments, message in cases:
        with pytest.raises(sqlite3.OperationalError, match=re.escape("quorvel: " + message)) as failure:
            connection.execute(f"SELECT quorvel_prepare({', '.join('?' * len(arguments))})", arguments)
        assert "Wrong-Key-1" not in str(failure.value)
        # A failed preparation leaves the plug-in unprepared.
        with pytest.raises(sqlite3.OperationalError, match="the plug-in is not prepared"):
            connection.execute("SELECT quorvel_group('{}')").fetchone()

    request, _ = example_requests[0]
    assert connection.execute("SELECT quorvel_prepare(?, ?)", (keyed, key)).fetchone()[0] == 1
    assert json.loads(connection.execute("SELECT quorvel_group(?)", (request,)).fetchone()[0])["Success"]
    # Without the argument, the key comes from QUORVEL_REFDATA_KEY.
    shell = run_shell(f"SELECT quorvel_prepare('{keyed}');\nSELECT json_extract(quorvel_group('{request}'), '$.Success');\n",
                      env={"QUORVEL_REFDATA_KEY": key})
    assert shell.stdout.splitlines() == ["1", "1"], shell.stderr
    connection.execute("SELECT quorvel_prepare(?)", (DEMO,))


def test_the_aggregate_under_the_example_map_gives_the_commands_output(extract_rows):
    # Every column of the extract in the row, named as the extract names them; the method and the
    # spell's identifier come from the map.
    header = open(EXTRACT_CSV).readline().strip().split(",")
    pairs = ", ".join(f"'{name}', {name}" for name in header)
    map_text = open(EXTRACT_MAP).read()
    connection = connect()
    connection.execute(f"CREATE TABLE extract ({', '.join(header)})")
    connection.executemany(f"INSERT INTO extract VALUES ({', '.join('?' * len(header))})",
                           [[row[name] for name in header] for row in extract_rows[0]])
    replies = dict(connection.execute(
        f"SELECT PROVSPNO, quorvel_group(quorvel_spell(NULL, NULL, json_object({pairs}), CAST(EPIORDER AS INTEGER), "
        ":map)) FROM extract GROUP BY PROVSPNO", {"map": map_text}))
    check_extract(replies, extract_rows)


@pytest.mark.parametrize("map_text, row, message", [
    ('group = "APC"\n[fields]\nAge = STARTAGE\n', "json_object('STARTAGE', 71)", "quorvel_spell: map line 3: not TOML"),
    ('[fields]\nAge = "STARTAGE"\nDiagnosis = "DIAG_*"\n', "json_object('STARTAGE', 71)",
     'quorvel_spell: no column of the row matches "DIAG_\\*", which the column map \\(map line 3\\) gives for Diagnosis'),
    ('[fields]\nAge = "STARTAGE"\n', "json_object('AGE_AT_START', 71)",
     'quorvel_spell: the row has no column "STARTAGE", which the column map \\(map line 2\\) gives for Age'),
    ('[fields]\nAge = "STARTAGE"\n[dates]\nCCDate = "DD/MM/YY"\n', "json_object('STARTAGE', 71)",
     'quorvel_spell: map line 4: \\[dates\\] CCDate: "DD/MM/YY" is no date form'),
    ('[fields]\nAeg = "STARTAGE"\n', "json_object('STARTAGE', 71)",
     "quorvel_spell: map line 2: \\[fields\\] Aeg is no input field of any grouping method"),
    ('[fields]\nCCDate = "DAY"\n[dates]\nCCDate = "DD/MM/YYYY"\n', "json_object('DAY', '2021-04-01')",
     'quorvel_spell: the column "DAY" holds "2021-04-01", which is no date of the form DD/MM/YYYY that the column '
     'map \\(map line 4\\) gives for CCDate'),
])
def test_a_bad_map_or_a_row_it_does_not_fit_is_an_error_saying_where(map_text, row, message):
    with pytest.raises(sqlite3.OperationalError, match=message):
        connect().execute(f"SELECT quorvel_spell('NCC', 'S1', {row}, 1, ?)", (map_text,)).fetchone()
