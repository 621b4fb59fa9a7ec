"""quorvel refdata show on the demo folder cites the lines the deciphered files hold.

Every HRG, trigger key, list, validation list, rule ID and combination code of the demo data is
asked of `quorvel refdata show --json`; every row the answers cite (trigger rows and their groups,
rule rows, combination rows) must be, at that line of the files `quorvel refdata decrypt` writes,
the row the answer says it is; every list code and value must be a row of Lists.csv. The readable
form must cite, on each line, a file line that holds something the line shows.

Usage: check_refdata_show.py BUILD_DIR"""

import csv
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

BUILD = Path(sys.argv[1])
QUORVEL = str(BUILD / "quorvel")
DEMO = str(BUILD / "refdata" / "demo")
ENVIRONMENT = {"PATH": "/usr/bin:/bin"}  # the default key, whatever the caller's environment holds

failures = []


def fail(message):
    failures.append(message)


def run(*args):
    done = subprocess.run([QUORVEL, *args], capture_output=True, text=True, env=ENVIRONMENT)
    if done.returncode != 0:
        sys.exit(f"quorvel {' '.join(args[:3])} ... exited {done.returncode}: {done.stderr}")
    return done.stdout


with tempfile.TemporaryDirectory() as plain:
    run("refdata", "decrypt", DEMO, plain)
    files = {}
    for name in ("TriggerAndRulesToHrg.csv", "RuleDefs.csv", "Combination.csv", "Lists.csv", "ValidationLists.csv"):
        with open(Path(plain) / name, newline="") as f:
            # Line N of the file is files[name][N - 1].
            files[name] = [row for row in csv.reader(f)]

triggers, rules, combinations = files["TriggerAndRulesToHrg.csv"], files["RuleDefs.csv"], files["Combination.csv"]
list_rows = {(row[0], row[1], row[2]) for row in files["Lists.csv"] if len(row) == 3}


def row_at(rows, line, what):
    if not isinstance(line, int) or line < 1 or line > len(rows):
        fail(f"{what}: line {line} is not a line of the file")
        return None
    return rows[line - 1]


def table_of(row):
    # The loader files a Core or URad "Combination" trigger kind under OPCS.
    kind = "OPCS" if row[1] == "Combination" and (row[0].startswith("Core") or row[0].startswith("URad")) else row[1]
    return f"{row[0]} {kind}"


def check_trigger(line, what, table, key, hrg=None, rule=None, gate=None):
    row = row_at(triggers, line, what)
    if row is None:
        return
    expected = [("table", table, table_of(row)), ("key", key, row[2])]
    if hrg is not None:
        expected.append(("HRG", hrg, row[4]))
    if rule is not None:
        expected.append(("rule", rule, row[3]))
    if gate is not None:
        expected.append(("gate", gate, row[6]))
    for name, said, held in expected:
        if said != held:
            fail(f"{what}: TriggerAndRulesToHrg.csv line {line} has {name} {held!r}, the answer says {said!r}")


def check_group(group_line, outcome_line, what, table, key, gate):
    check_trigger(group_line, what + " (its group)", table, key, gate=gate)
    if isinstance(group_line, int) and isinstance(outcome_line, int) and group_line > outcome_line:
        fail(f"{what}: the group at line {group_line} starts after its row at line {outcome_line}")


def check_rule_row(rule, row, what):
    held = row_at(rules, row["Line"], what)
    if held is None:
        return
    if held[0] != rule or held[1].lower() != row["Kind"].lower():
        fail(f"{what}: RuleDefs.csv line {row['Line']} is {held[:2]}, the answer says {rule} {row['Kind']}")
    if "List" in row and held[6] != row["List"]:
        fail(f"{what}: RuleDefs.csv line {row['Line']} reads the list {held[6]!r}, the answer says {row['List']!r}")
    # The loader reads the complications of a diagnosis list, and a duration window, as fields of their own.
    if "Field" in row and row["Field"] not in (held[2], held[2] + "CC", held[2] + "Array"):
        fail(f"{what}: RuleDefs.csv line {row['Line']} reads {held[2]!r}, the answer says {row['Field']!r}")


def check_combination(row, what):
    held = row_at(combinations, row["Line"], what)
    if held is not None and (held[0], held[2]) != (row["Key"], row["Replacement"]):
        fail(f"{what}: Combination.csv line {row['Line']} is {held}, the answer says {row}")
    if held is not None and "Rule" in row and held[1] != row["Rule"]:
        fail(f"{what}: Combination.csv line {row['Line']} names the rule {held[1]!r}, the answer says {row['Rule']!r}")


def check(answer):
    item = answer["Item"]
    cited = 0
    for outcome in answer.get("HRG", {}).get("Outcomes", []):
        what = f"{item} given by {outcome['Table']} {outcome['Key']}"
        check_trigger(outcome["Line"], what, outcome["Table"], outcome["Key"], hrg=item, rule=outcome["Rule"])
        check_group(outcome["GroupLine"], outcome["Line"], what, outcome["Table"], outcome["Key"], outcome["Gate"])
        cited += 2
    code = answer.get("Code", {})
    for entry in code.get("Entries", []):
        for group in entry["Groups"]:
            for outcome in group["Outcomes"]:
                what = f"{item}'s entry {entry['Table']} {entry['Key']}"
                check_trigger(outcome["Line"], what, entry["Table"], entry["Key"], hrg=outcome["HRG"],
                              rule=outcome["Rule"])
                check_group(group["Line"], outcome["Line"], what, entry["Table"], entry["Key"], group["Gate"])
                cited += 2
    for row in code.get("Combinations", []):
        check_combination(row, f"{item}'s combination row")
        cited += 1
    for listed in code.get("Lists", []):
        if (listed["List"], item, str(listed["Value"])) not in list_rows and listed["Value"] != -1:
            fail(f"{item}: Lists.csv has no row {listed['List']},{item},{listed['Value']}")
    for kind in ("List",):
        facet = answer.get(kind)
        if not facet:
            continue
        for listed in facet["Codes"]:
            if (facet["Name"], listed["Code"], str(listed["Value"])) not in list_rows and listed["Value"] != -1:
                fail(f"list {facet['Name']}: Lists.csv has no row {facet['Name']},{listed['Code']},{listed['Value']}")
        for user in facet["UsedBy"]:
            held = row_at(rules, user["Line"], f"list {facet['Name']} read by {user['Rule']}")
            if held is not None and (held[0], held[6]) != (user["Rule"], facet["Name"]):
                fail(f"list {facet['Name']}: RuleDefs.csv line {user['Line']} is {held}, the answer says {user}")
            cited += 1
    rule = answer.get("Rule")
    if rule:
        for row in rule["Rows"]:
            check_rule_row(rule["Rule"], row, f"rule {rule['Rule']}")
            cited += 1
        for use in rule["UsedBy"]:
            what = f"rule {rule['Rule']} named by {use['As']} {use['Key']}"
            if use["As"] == "Combination":
                check_combination({"Key": use["Key"], "Line": use["Line"], "Replacement": use["Replacement"],
                                   "Rule": rule["Rule"]}, what)
            elif use["As"] == "Gate":
                check_trigger(use["Line"], what, use["Table"], use["Key"], gate=rule["Rule"])
            else:
                check_trigger(use["Line"], what, use["Table"], use["Key"], hrg=use["HRG"], rule=rule["Rule"])
            cited += 1
    for named in answer.get("Rules", []):
        for row in named["Rows"]:
            check_rule_row(named["Rule"], row, f"{item}: the rule {named['Rule']} it names")
            cited += 1
    return cited


items = set()
for row in triggers[1:]:
    if len(row) >= 8:
        items.update([row[2], row[3], row[4], row[6]])
items.update(row[0] for row in rules if row)
items.update(row[0] for row in files["Lists.csv"] if row)
items.update(row[1] for row in files["Lists.csv"] if len(row) > 1)
items.update(row[0] for row in files["ValidationLists.csv"] if row)
items.update(cell for row in combinations[1:] for cell in row[:3])
items.discard("")
items = sorted(items)

answers = [json.loads(line) for line in run("refdata", "show", "--quiet", "--json", *items).splitlines()]
if len(answers) != len(items):
    sys.exit(f"{len(items)} items asked, {len(answers)} answers")
cited = 0
for item, answer in zip(items, answers):
    if answer["Item"] != item:
        fail(f"asked {item!r}, answered {answer['Item']!r}")
    if len(answer) == 1:
        fail(f"{item}: a text of the demo data, answered as unknown")
    cited += check(answer)

# The readable form: each line that cites a file line shows something that line holds.
plain_files = {name: rows for name, rows in files.items()}
citation = re.compile(r"([A-Za-z]+\.csv) line (\d+)")
for line in run("refdata", "show", "--quiet", *items).splitlines():
    for name, number in citation.findall(line):
        rows = plain_files.get(name)
        number = int(number)
        if rows is None or number > len(rows):
            fail(f"the line {line.strip()!r} cites {name} line {number}, which is not there")
            continue
        cells = [cell for cell in rows[number - 1] if cell]
        if not any(cell in line for cell in cells):
            fail(f"the line {line.strip()!r} cites {name} line {number}, which holds {rows[number - 1]}")

if cited < 500:
    fail(f"only {cited} rows cited over {len(items)} items")
if failures:
    print("\n".join(failures[:40]))
    sys.exit(f"{len(failures)} citations do not match the deciphered files")
print(f"{len(items)} items, {cited} rows cited, each the line the deciphered file holds")
