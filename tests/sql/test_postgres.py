"""The PostgreSQL extension on a real server started for these tests (pg_server.Server): replies
against the command's, the aggregate over tables of episodes, errors, the settings' access rights,
the key kept out of sight, and parallel plans."""

import csv
import io
import json
import os
import re

import pytest

from conftest import BUILD_DIR, EPISODES_CSV, EXTRACT_CSV, EXTRACT_MAP, check_extract, encipher, reply_cells, same_cells
from pg_server import Server, SqlError

DEFAULT_KEY = "K_9058marigold"


@pytest.fixture(scope="module")
def pg():
    server = Server(BUILD_DIR)
    try:
        server.sql("CREATE EXTENSION quorvel; CREATE ROLE analyst LOGIN; GRANT CREATE ON SCHEMA public TO analyst;")
        yield server
    finally:
        server.stop()


def dollar(text):
    assert "$q$" not in text
    return f"$q${text}$q$"


def test_every_example_request_gets_the_commands_reply(pg, example_requests):
    values = ",".join(f"({n}, {dollar(request)})" for n, (request, _) in enumerate(example_requests))
    rows = pg.sql(f"""
        CREATE TEMP TABLE requests (n int, request text);
        INSERT INTO requests VALUES {values};
        SELECT n, quorvel_group(request), quorvel_group(request::jsonb) FROM requests ORDER BY n;""")
    assert len(rows) == len(example_requests)
    for (n, text_reply, jsonb_reply), (request, reply) in zip(rows, example_requests):
        assert text_reply == reply, request  # the reply's bytes
        assert json.loads(jsonb_reply) == json.loads(reply), request


def load_episodes(pg):
    """examples/apc_episodes.csv in a table of text columns (PostgreSQL folds the names to lower
    case; an empty cell is NULL), with the file's order in n, and the same rows with typed columns:
    numbers as integers, lists as arrays."""
    with open(EPISODES_CSV) as source:
        text = source.read()
    header = text.splitlines()[0].split(",")
    columns = ", ".join(f'"{name.lower()}" text' for name in header)
    typed = {"id": "int", "age": "int", "epidur": "int", "criticalcaredays": "int", "rehabilitationdays": "int",
             "spcdays": "int"}
    select = ", ".join(
        f"string_to_array({name.lower()}, ';') AS {name.lower()}" if name in ("Diagnosis", "Procedure") else
        f"{name.lower()}::{typed[name.lower()]} AS {name.lower()}" if name.lower() in typed else f'"{name.lower()}"'
        for name in header)
    pg.sql(f"""
        DROP TABLE IF EXISTS episodes, typed_episodes;
        CREATE TABLE episodes (n serial, {columns});
        COPY episodes ({", ".join(f'"{name.lower()}"' for name in header)}) FROM STDIN WITH (FORMAT csv, HEADER);
{text}\\.
        CREATE TABLE typed_episodes AS SELECT n, {select} FROM episodes;""")


def test_the_aggregate_over_the_example_episodes_gives_the_commands_output(pg, episode_rows):
    rows, grouped = episode_rows
    load_episodes(pg)
    for table in ("episodes", "typed_episodes"):
        replies = dict(pg.sql(f"""
            SELECT spellid, quorvel_group(quorvel_spell("group", spellid, to_jsonb(e) ORDER BY n))
            FROM {table} e GROUP BY spellid"""))
        seen = {}
        for row, command_row in zip(rows, grouped):
            index = seen.get(row["SpellId"], 0)
            seen[row["SpellId"]] = index + 1
            reply = json.loads(replies[row["SpellId"]])
            assert reply["Id"] == row["SpellId"]
            assert same_cells(reply_cells(reply, index), command_row), table


def spell_of(pg, rows_sql, method="'APC'", columns="*"):
    """quorvel_spell over the rows of a VALUES list or query, as a dict."""
    return json.loads(pg.value(f"""
        SELECT quorvel_spell({method}, 'S1', to_jsonb(r)) FROM (SELECT {columns} FROM ({rows_sql}) v) r"""))


def test_columns_are_matched_to_fields_and_values_become_the_plug_ins_texts(pg):
    request = spell_of(pg, """
        SELECT 1 AS id, 71 AS "AGE", 4.50 AS epidur, NULL::text AS sex, '' AS classpat, 'extra' AS ward,
               'I210;I10X;;E119' AS diagnosis, ARRAY['K401', NULL, 'Z943'] AS procedure,
               DATE '2021-04-01' AS procodet, TIMESTAMP '2021-04-02 10:30' AS admimeth, true AS neocare""")
    assert request == {"Group": "APC", "Spell": {"Id": "S1", "Episodes": [{
        "Id": "1", "Age": "71", "EpiDur": "4.50", "Diagnosis": ["I210", "I10X", "E119"],
        "Procedure": ["K401", "Z943"], "PROCODET": "20210401", "ADMIMETH": "20210402", "NEOCARE": "true"}]}}
    # A NULL episode sends nothing; a method the plug-in lacks gets the plug-in's own error.
    assert pg.value("""SELECT quorvel_spell('APC', NULL::text, e) FROM (VALUES ('{"id": 1}'::jsonb), (NULL)) v(e)""") \
        == '{"Group": "APC", "Spell": {"Episodes": [{"Id": "1"}]}}'
    reply = json.loads(pg.value("SELECT quorvel_group(quorvel_spell('XYZ', 7, to_jsonb(r))) FROM (SELECT 1 AS id) r"))
    assert reply["Errors"][0]["Message"].startswith("Unknown grouping method")
    assert pg.value("SELECT quorvel_spell('APC', 1, to_jsonb(r)) IS NULL FROM (SELECT 1 AS id) r WHERE false") == "t"


BAD_ROWS = [
    ("SELECT 1 AS id, '{\"a\": 1}'::jsonb AS diagnosis",
     'column "diagnosis" holds a JSON object, but the field Diagnosis takes a list of texts'),
    ("SELECT 1 AS id, ARRAY[1, 2] AS age", 'column "age" holds an array, but the field Age takes one text or number'),
    ("SELECT 1 AS id, ARRAY[ARRAY['A']] AS diagnosis", "holds a nested array or object"),
    ("SELECT 1 AS ward, 2 AS bed", "none of the row's columns (bed, ward) is an input field of APC"),
    ('SELECT 1 AS "Age", 2 AS age', 'the columns "Age" and "age" both name the field Age of APC'),
]


@pytest.mark.parametrize("rows, message", BAD_ROWS)
def test_a_row_no_field_can_take_is_refused(pg, rows, message):
    with pytest.raises(SqlError, match=re.escape(message)):
        spell_of(pg, rows)


def test_a_spell_of_two_methods_or_not_a_row_is_refused(pg):
    with pytest.raises(SqlError, match="the rows of spell S1 name two methods, APC and NAC"):
        spell_of(pg, "SELECT 'APC' AS m, 1 AS id UNION ALL SELECT 'NAC', 2", method="r.m", columns="*")
    with pytest.raises(SqlError, match="an episode is a JSON object of its columns"):
        pg.sql("SELECT quorvel_spell('APC', 1, '[1]'::jsonb)")


def test_the_aggregate_under_the_example_map_gives_the_commands_output(pg, extract_rows):
    # The extract as it is loaded (its names folded to lower case, an empty cell NULL); the method
    # and the spell's identifier come from the map, whose column names match ignoring case.
    with open(EXTRACT_CSV) as source:
        text = source.read()
    header = text.splitlines()[0].split(",")
    map_text = open(EXTRACT_MAP).read()
    pg.sql(f"""
        DROP TABLE IF EXISTS extract;
        CREATE TABLE extract ({", ".join(f"{name} text" for name in header)});
        COPY extract FROM STDIN WITH (FORMAT csv, HEADER);
{text}\\.
""")
    for method, spell_id in (("NULL", "NULL"), ("'APC'", "provspno")):
        replies = dict(pg.sql(f"""
            SELECT provspno, quorvel_group(quorvel_spell({method}, {spell_id}, to_jsonb(e), {dollar(map_text)}
                                                         ORDER BY epiorder::int))
            FROM extract e GROUP BY provspno"""))
        check_extract(replies, extract_rows)


BAD_MAPS = [
    ('group = "APC"\n[fields]\nAge = STARTAGE\n', "SELECT 71 AS startage", "quorvel_spell: map line 3: not TOML"),
    ('[fields]\nAeg = "STARTAGE"\n', "SELECT 71 AS startage",
     "quorvel_spell: map line 2: [fields] Aeg is no input field of any grouping method"),
    ('group = "APC"\n[fields]\nAge = "STARTAGE"\nDiagnosis = "DIAG_*"\n', "SELECT 71 AS startage",
     'quorvel_spell: no column of the row matches "DIAG_*", which the column map (map line 4) gives for Diagnosis'),
    ('[fields]\nCCDate = "DAY"\n[dates]\nCCDate = "DD/MM/YYYY"\n', "SELECT '2021-04-01' AS day",
     'quorvel_spell: the column "day" holds "2021-04-01", which is no date of the form DD/MM/YYYY that the column '
     "map (map line 4) gives for CCDate"),
]


@pytest.mark.parametrize("map_text, rows, message", BAD_MAPS)
def test_a_bad_map_or_a_row_it_does_not_fit_is_an_error_saying_where(pg, map_text, rows, message):
    with pytest.raises(SqlError, match=re.escape(message)):
        pg.sql(f"SELECT quorvel_spell('NCC', 'S1', to_jsonb(r), {dollar(map_text)}) FROM ({rows}) r")


def test_explain_and_schema(pg, example_requests):
    request, reply = example_requests[1]
    explained = json.loads(pg.value(f"SELECT quorvel_explain({dollar(request)}::jsonb, ARRAY['HN12A'])"))
    assert {k: v for k, v in explained.items() if k != "Trace"} == json.loads(reply)
    assert [answer["HRG"] for answer in explained["Trace"]["WhyNot"]] == ["HN12A"]
    for why_not in ("", ", NULL", ", '{}'"):
        plain = json.loads(pg.value(f"SELECT quorvel_explain({dollar(request)}::jsonb{why_not})"))
        assert plain["Trace"].get("WhyNot", []) == [], why_not
    assert pg.value("SELECT quorvel_explain(NULL, ARRAY['HN12A']) IS NULL") == "t"
    modes = pg.value("SELECT string_agg(m->>'Name', ',') FROM jsonb_array_elements(quorvel_schema()->'SpellEpisode'->'Modes') m")
    assert modes == "APC,NAC,EM,ACC,NCC,PCC,NRD"


def test_a_folder_that_does_not_load_raises_with_the_reason(pg):
    bad_integer = encipher(pg.scratch("bad-integer"), {"Lists.csv": "Rank,A,x1\n"})
    missing = encipher(pg.scratch("missing"))
    os.remove(os.path.join(missing, "Code.csv.enc"))
    os.remove(os.path.join(missing, "Lists.csv.enc"))
    other_key = encipher(pg.scratch("other-key"), key="Another-Key-2024")
    nowhere = pg.scratch("nowhere")
    cases = [
        (bad_integer, f"reference data not prepared from {bad_integer}/: ImportLists - bad integer 'x1'"),
        (missing, f"reference data not prepared from {missing}/: missing Lists.csv.enc, Code.csv.enc"),
        (other_key, f"reference data not prepared from {other_key}/: no row of the reference files reads under the "
                    "key (they decipher to noise): is the key right?"),
        (nowhere, f"reference data not prepared: {nowhere}/ is not a folder the server can read"),
    ]
    for folder, message in cases:
        with pytest.raises(SqlError, match=re.escape("ERROR:  quorvel: " + message)):
            pg.sql(f"SET quorvel.refdata = '{folder}'; SELECT quorvel_schema();")
    # A session that sets a good folder again groups again.
    assert pg.value(f"""SET quorvel.refdata = '{nowhere}';
        DO $$ BEGIN PERFORM quorvel_schema(); EXCEPTION WHEN OTHERS THEN NULL; END $$;
        RESET quorvel.refdata; SELECT quorvel_schema() ? 'SpellEpisode';""") == "t"


def test_the_folder_is_set_by_superusers_and_roles_granted_it(pg):
    elsewhere = pg.scratch("elsewhere")
    with pytest.raises(SqlError, match='permission denied to set parameter "quorvel.refdata"'):
        pg.sql(f"SELECT quorvel_schema() IS NULL; SET quorvel.refdata = '{elsewhere}'", user="analyst")
    # Set before the extension is loaded, the value waits in a placeholder, and is dropped at load.
    assert pg.value(f"SET quorvel.refdata = '{elsewhere}'; SELECT quorvel_schema() ? 'SpellEpisode'",
                    user="analyst") == "t"
    assert 'permission denied to set parameter "quorvel.refdata"' in pg.messages
    pg.sql("GRANT SET ON PARAMETER quorvel.refdata TO analyst")
    try:
        assert pg.value(f"SET quorvel.refdata = '{pg.demo}'; SELECT quorvel_schema() ? 'SpellEpisode'",
                        user="analyst") == "t"
    finally:
        pg.sql("REVOKE SET ON PARAMETER quorvel.refdata FROM analyst")
    with pytest.raises(SqlError, match='permission denied to set parameter "quorvel.key"'):
        pg.sql("SELECT quorvel_schema() IS NULL; SET quorvel.key = 'guess'", user="analyst")


def test_a_key_set_before_the_extension_loads_is_warned_about(pg):
    pg.sql("CREATE ROLE keyholder LOGIN SUPERUSER; ALTER ROLE keyholder SET quorvel.key = 'Early-Key-77'")
    with pytest.raises(SqlError) as failure:
        pg.sql("SELECT quorvel_schema()", user="keyholder")
    assert "quorvel.key was set before the extension was loaded, when any role could read it" in str(failure.value)
    assert "Early-Key-77" not in str(failure.value)


@pytest.fixture(scope="module")
def preloaded():
    """A server that loads the extension at its start, with the key in its configuration file and
    every statement logged."""
    server = Server(BUILD_DIR, settings={"quorvel.key": DEFAULT_KEY, "log_statement": "all"}, preload=True)
    try:
        server.sql("CREATE EXTENSION quorvel; CREATE ROLE analyst LOGIN;")
        yield server
    finally:
        server.stop()


def test_the_key_is_never_shown_nor_logged(preloaded, example_requests):
    pg = preloaded
    request, reply = example_requests[0]
    assert pg.value(f"SELECT quorvel_group({dollar(request)})", user="analyst") == reply  # the key in use
    for statement in ("SHOW quorvel.key", "SELECT current_setting('quorvel.key')"):
        with pytest.raises(SqlError, match="must be superuser or have privileges of pg_read_all_settings"):
            pg.sql(statement, user="analyst")
    assert pg.sql("SELECT name FROM pg_settings WHERE name LIKE 'quorvel.%'", user="analyst") == [["quorvel.refdata"]]
    assert pg.value("SHOW quorvel.key") == "********"

    # A reload with another key in the file, and a session that sets one: neither reaches the log.
    conf = os.path.join(pg.data_dir, "postgresql.conf")
    with open(conf) as source:
        text = source.read()
    with open(conf, "w") as out:
        out.write(text.replace(DEFAULT_KEY, "Reloaded-Key-31"))
    pg.reload()
    with pytest.raises(SqlError, match=re.escape("is the key right?")) as failure:
        pg.sql(f"SELECT quorvel_group({dollar(request)})")
    assert "Reloaded-Key-31" not in str(failure.value)
    assert pg.value(f"SET quorvel.key = '{DEFAULT_KEY}'; SELECT quorvel_group({dollar(request)})") == reply
    with pytest.raises(SqlError):
        pg.sql("SET quorvel.key = 'Typed-Key-58'; SELECT 1/0;")
    log = pg.log()
    assert 'parameter "quorvel.key" changed (the value is not logged)' in log
    for key in (DEFAULT_KEY, "Reloaded-Key-31", "Typed-Key-58"):
        assert key not in log


def test_a_parallel_plan_gives_the_serial_results(pg):
    # 100,000 spells of two episodes, drawn from a few plausible cases, in a table partitioned by
    # spell: each partition's spells are grouped whole on one worker.
    pg.sql("""
        CREATE TABLE big (spell_id int, id int, procodet text, age int, sex text, classpat text,
                          admisorc text, admimeth text, disdest text, dismeth text, epidur int, mainspef text,
                          tretspef text, neocare text, diagnosis text[], procedure text[])
          PARTITION BY HASH (spell_id);
        DO $$ BEGIN FOR i IN 0..7 LOOP
          EXECUTE format('CREATE TABLE big%s PARTITION OF big FOR VALUES WITH (MODULUS 8, REMAINDER %s)', i, i);
        END LOOP; END $$;
        INSERT INTO big
        SELECT s, e, 'RZZ', 18 + (s * 7) % 80, 1 + s % 2, '1', '19', '21',
               CASE WHEN e = 2 THEN '19' ELSE '51' END, CASE WHEN e = 2 THEN '1' ELSE '8' END, (s + e) % 15,
               (ARRAY['340','110','320','100'])[1 + (s + e) % 4], (ARRAY['340','110','320','100'])[1 + (s + e) % 4],
               '8', string_to_array((ARRAY['J189;J449', 'M161;E119', 'I210;I10X', 'K802;E119'])[1 + (s * e) % 4], ';'),
               CASE (s + 2 * e) % 5 WHEN 0 THEN ARRAY['W371','Z943'] WHEN 1 THEN ARRAY['K401'] WHEN 2 THEN ARRAY['J183','Y751'] END
        FROM generate_series(1, 100000) s, generate_series(1, 2) e;
        ANALYZE big;""")
    query = """SELECT count(*), md5(string_agg(spell_id || ' ' || reply::text, ',' ORDER BY spell_id)),
                      count(DISTINCT reply->>'HRG')
               FROM (SELECT spell_id, quorvel_group(quorvel_spell('APC', spell_id, to_jsonb(b) ORDER BY id)) AS reply
                     FROM big b GROUP BY spell_id) grouped"""
    parallel = """SET enable_partitionwise_aggregate = on; SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0;
                  SET max_parallel_workers_per_gather = 4;"""
    serial = pg.sql("SET max_parallel_workers_per_gather = 0;" + query)
    plan = "\n".join(row[0] for row in pg.sql(parallel + "EXPLAIN (ANALYZE, COSTS OFF) " + query))
    # The spells are grouped below the Gather, on the workers.
    assert re.search(r"Gather.*Workers Launched: [1-9].*Parallel Append.*GroupAggregate", plan, re.S), plan
    assert pg.sql(parallel + query) == serial
    count, _, hrgs = serial[0]
    assert count == "100000" and int(hrgs) > 3
