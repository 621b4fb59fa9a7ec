"""Grouper through the built plug-in: the replies of `quorvel group`, streams on several workers,
long replies, the schema, and requests that cannot be sent."""

import glob
import itertools
import json
import os

import pytest

from conftest import BUILD_DIR, DEMO, SOURCE_DIR, run_python
from quorvel import BadRequestError, QuorvelError

EXAMPLES = sorted(glob.glob(os.path.join(SOURCE_DIR, "examples", "*.jsonl")))
WITHOUT_EXPLAIN = os.path.join(BUILD_DIR, "libquorvel_forward_shim.so")


def example_lines(path):
    with open(path) as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def golden_replies(example):
    name = os.path.basename(example)[: -len(".jsonl")]
    with open(os.path.join(SOURCE_DIR, "tests", "golden", name + ".replies.jsonl")) as f:
        return f.read().splitlines()


@pytest.mark.parametrize("example", EXAMPLES, ids=os.path.basename)
def test_every_example_gives_the_reply_of_quorvel_group(grouper, example):
    lines, golden = example_lines(example), golden_replies(example)
    assert len(lines) == len(golden)
    for line, expected in zip(lines, golden):
        assert grouper.group(line, raw=True) == expected, line
        # A dict in, a dict out: the same reply.
        assert grouper.group(json.loads(line)) == json.loads(expected), line
    assert list(grouper.group_many(lines, threads=3, raw=True)) == golden


def many_requests(count):
    """count requests cycling over every example, each spell with an Id of its own."""
    examples = [json.loads(line) for path in EXAMPLES for line in example_lines(path)]
    for i in range(count):
        request = json.loads(json.dumps(examples[i % len(examples)]))
        request["Spell"]["Id"] = f"{request['Spell'].get('Id', '')}-{i}"
        yield request


def test_group_many_on_8_workers_equals_the_serial_replies(grouper):
    requests = list(many_requests(10_000))
    serial = [grouper.group(request, raw=True) for request in requests]
    assert list(grouper.group_many(requests, threads=8, raw=True)) == serial
    # Dicts, from a generator.
    assert list(grouper.group_many(many_requests(10_000), threads=8)) == [json.loads(s) for s in serial]


def test_threads_may_share_a_grouper(grouper):
    from concurrent.futures import ThreadPoolExecutor
    requests = list(many_requests(2_000)) + [{"Group": "APC", "Spell": {"Id": "L", "Episodes": [{"Id": "E" * 100_000}]}}]
    serial = [grouper.group(request, raw=True) for request in requests]
    with ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(lambda r: grouper.group(r, raw=True), requests, chunksize=16)) == serial


def test_group_many_reads_a_generator_a_bounded_window_ahead(grouper):
    read = 0

    def requests():
        nonlocal read
        for request in many_requests(5_000):
            read += 1
            yield request

    furthest = 0
    for done, _ in enumerate(grouper.group_many(requests(), threads=4, raw=True), start=1):
        furthest = max(furthest, read - done)
    # Four chunks of 64 per worker, and the chunk being read.
    assert 64 <= furthest <= 4 * 4 * 64 + 64


def test_group_many_stops_at_a_bad_request_after_the_replies_before_it(grouper):
    good = list(itertools.islice(many_requests(300), 300))
    for threads in (1, 4):
        replies = []
        with pytest.raises(TypeError, match="a request is a dict or a JSON text, not int"):
            for reply in grouper.group_many(good[:150] + [42] + good[150:], threads=threads):
                replies.append(reply)
        assert replies == [grouper.group(r) for r in good[:150]], threads

        def failing():
            yield from good[:200]
            raise OSError("the input went away")

        replies = []
        with pytest.raises(OSError, match="the input went away"):
            for reply in grouper.group_many(failing(), threads=threads, raw=True):
                replies.append(reply)
        assert len(replies) == 200, threads


def test_requests_that_cannot_be_sent_are_refused(grouper):
    with pytest.raises(ValueError, match="NUL"):
        grouper.group('{"Group":"APC"}\0{"Spell":{}}')
    with pytest.raises(TypeError):
        grouper.group(3.5)
    with pytest.raises(TypeError, match="group takes one"):
        grouper.group_many('{"Group":"APC"}')
    with pytest.raises(ValueError, match="threads"):
        grouper.group_many([], threads=0)


def bad_requests():
    with open(os.path.join(SOURCE_DIR, "tests", "support", "bad_requests.json")) as f:
        return [(case["name"], case["request"].encode("latin-1"), case["message"])
                for case in json.load(f)["cases"]]


@pytest.mark.parametrize("name,request_text,message", bad_requests(), ids=[case[0] for case in bad_requests()])
def test_a_bad_request_is_refused_with_the_message_of_every_other_way_in(grouper, name, request_text, message):
    # The same table runs through the command and the service (tests/command/bad_requests_test.cpp).
    with pytest.raises(BadRequestError) as refused:
        grouper.group(request_text)
    assert str(refused.value) == message
    with pytest.raises(BadRequestError) as refused:
        grouper.explain(request_text, why_not=["HN12A"])
    assert str(refused.value) == message


def test_a_dict_request_with_a_nul_is_refused_not_cut_short(grouper):
    # json.dumps escapes a NUL as \u0000, which the plug-in would read as the end of the text.
    for request in ({"Group": "APC", "Spell": {"Id": "APC\0-HIDDEN", "Episodes": []}},
                    {"Group": "APC", "Spell": {"Id": "S1", "Episodes": [{"Diagnosis": ["J189\0ZZZ"]}]}}):
        with pytest.raises(BadRequestError, match="holds a NUL character"):
            grouper.group(request)
    # An escaped backslash before "u0000" is no NUL.
    reply = grouper.group({"Group": "APC", "Spell": {"Id": "A\\u0000", "Episodes": []}})
    assert reply["Id"] == "A\\u0000"


@pytest.mark.parametrize("bad,message", [
    ('{"Group":"APC"}', r'^not a grouping request: no "Spell" object$'),
    ('{"Group":"APC","Spell":{"Id":"A\0B"}}', r"^the request holds a NUL character at byte offset 31, "),
])
def test_group_many_stops_at_a_bad_request_after_the_replies_before_it(grouper, bad, message):
    # Texts, so that the chunks of the workers are joined whole: a NUL in one must not pass as a
    # separator of two.
    good = [json.dumps(request) for request in itertools.islice(many_requests(300), 300)]
    for threads in (1, 4):
        for raw in (False, True):
            replies = []
            with pytest.raises(BadRequestError, match=message):
                for reply in grouper.group_many(good[:150] + [bad] + good[150:], threads=threads, raw=raw):
                    replies.append(reply)
            assert replies == [grouper.group(r, raw=raw) for r in good[:150]], (threads, raw)


def test_a_reply_longer_than_the_first_buffer_is_whole(grouper):
    long_id = "E" * 200_000  # echoed in the reply, so it outgrows the 64 KiB buffer
    request = {"Group": "APC", "Spell": {"Id": "S-LONG", "Episodes": [{"Id": long_id, "Age": "40"}]}}
    reply = grouper.group(request)
    assert reply["Episodes"][0]["Id"] == long_id
    text = grouper.group(request, raw=True)
    assert len(text) > 200_000 and json.loads(text) == reply
    # Past the size a thread keeps its buffer at, and on the workers.
    huge = json.loads(json.dumps(request))
    huge["Spell"]["Episodes"][0]["Id"] = "H" * 3_000_000
    many = [request, huge] * 40
    assert list(grouper.group_many(many, threads=2)) == [reply, grouper.group(huge)] * 40


def test_the_schema_is_the_plug_ins(grouper):
    with open(os.path.join(SOURCE_DIR, "tests", "golden", "schema.json")) as f:
        golden = f.read().rstrip("\n")
    assert grouper.schema(raw=True) == golden
    assert [m["Name"] for m in grouper.schema()["SpellEpisode"]["Modes"]] == \
        ["APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"]


HIP = {"Group": "APC", "Spell": {"Id": "HIP", "Episodes": [{
    "Id": "1", "PROCODET": "RZZ", "Age": "71", "SEX": "2", "CLASSPAT": "1", "ADMISORC": "19", "ADMIMETH": "11",
    "DISDEST": "19", "DISMETH": "1", "EpiDur": "4", "MAINSPEF": "110", "TRETSPEF": "110", "NEOCARE": "8",
    "Diagnosis": ["M161"], "Procedure": ["W371", "Z943"]}]}}


def test_explain_is_the_reply_of_group_with_its_trace_last(grouper):
    reply = grouper.group(HIP, raw=True)
    explained = grouper.explain(HIP, why_not=["HN12A"], raw=True)
    assert explained.startswith(reply[:-1] + ',"Trace":{')
    trace = grouper.explain(HIP, why_not=["HN12A"])["Trace"]
    assert [outcome["Answer"] for entry in trace["WhyNot"][0]["Entries"] for outcome in entry["Outcomes"]] \
        == ["RuleFailed"]
    assert grouper.explain(json.dumps(HIP))["Trace"]["Mode"] == "APC"


def test_explain_says_when_the_plug_in_has_none():
    # A plug-in built before CS_Explain existed; a process holds one plug-in, so in one of its own.
    result = run_python(f"""
        from quorvel import Grouper, QuorvelError
        grouper = Grouper({DEMO!r}, library={WITHOUT_EXPLAIN!r})
        print(grouper.group({{"Group": "NRD", "Spell": {{"Id": "S", "Episodes": []}}}}, raw=True))
        for why_not in ((), ("HN12C",)):
            try:
                grouper.explain({{"Group": "APC", "Spell": {{"Id": "S1", "Episodes": [{{"Id": "1"}}]}}}}, why_not)
            except QuorvelError as error:
                print("raised:", error)
    """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == '{"Success":false,"Id":"S","Episodes":[]}'
    assert len(lines) == 3 and all("has no explain" in line for line in lines[1:]), result.stdout


def worker_processes():
    """The pids of this process's children (the grouping workers)."""
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == os.getpid() and fields[0] != "Z":
                children.append(int(entry))
    return children


def test_workers_stop_when_the_replies_are_abandoned(grouper):
    replies = grouper.group_many(many_requests(5_000), threads=4, raw=True)
    next(replies)
    assert len(worker_processes()) == 4
    replies.close()
    assert worker_processes() == []
    with pytest.raises(ChildProcessError):
        os.waitpid(-1, os.WNOHANG)  # and none is left to reap


def test_a_worker_that_dies_is_reported(grouper):
    import signal
    replies = grouper.group_many(many_requests(5_000), threads=2, raw=True)
    next(replies)
    os.kill(worker_processes()[0], signal.SIGKILL)
    with pytest.raises(QuorvelError, match=r"a grouping worker process ended unexpectedly \(signal 9\)"):
        for _ in replies:
            pass
    assert worker_processes() == []


def test_an_input_of_one_chunk_starts_no_worker(grouper):
    requests = list(many_requests(10))
    replies = grouper.group_many(iter(requests), threads=4, raw=True)
    assert next(replies) == grouper.group(requests[0], raw=True)
    assert worker_processes() == []
    assert len(list(replies)) == 9


def test_a_second_ctrl_c_while_the_workers_stop_leaves_no_zombie():
    # In a process of its own: the test sends itself SIGINT twice, the second while the first
    # one's stop waits for the workers.
    result = run_python(f"""
        import os, signal
        from quorvel import Grouper

        def children():
            found = []
            for entry in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{{entry}}/stat") as f:
                        state, parent = f.read().rsplit(")", 1)[1].split()[:2]
                except OSError:
                    continue
                if int(parent) == os.getpid():
                    found.append(state)
            return found

        grouper = Grouper({DEMO!r}, library={os.path.join(BUILD_DIR, "libquorvel.so")!r})
        requests = ({{"Group": "APC", "Spell": {{"Id": f"S{{i}}", "Episodes": [{{"Id": "1"}}]}}}}
                    for i in range(10_000_000))
        replies = grouper.group_many(requests, threads=4, raw=True)
        next(replies)
        print("workers", len(children()))
        waitpid = os.waitpid
        def interrupted_waitpid(pid, options):
            os.waitpid = waitpid
            os.kill(os.getpid(), signal.SIGINT)  # the second Ctrl-C
            return waitpid(pid, options)
        os.waitpid = interrupted_waitpid
        for attempt in ("first", "second"):
            try:
                if attempt == "first":
                    os.kill(os.getpid(), signal.SIGINT)  # the first, while the replies are read
                    for _ in replies:
                        pass
                else:
                    replies.close()
            except KeyboardInterrupt:
                print("interrupted")
        print("left", children())
    """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "workers 4"
    assert "interrupted" in lines[1:-1], result.stdout
    assert lines[-1] == "left []", result.stdout
