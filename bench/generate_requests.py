#!/usr/bin/env python3
"""Writes admitted patient care requests (JSON lines) whose codes come from a plaintext reference folder.

Each spell has 1 to 5 episodes, each episode 5 to 15 codes: diagnoses that the diagnosis, trauma and
burns tables know, with complications from the weighted lists; procedures that the procedure,
unbundling and combination tables know, some followed by their approach and site codes; and a share
of codes no table knows, lower-case codes, blanks, invalid and missing fields, inconsistent spells,
extra output items and why-not questions. The same folder, count and seed give the same lines.

usage: generate_requests.py [--seed N] [--episodes 1-5] [--out FILE] FOLDER COUNT
"""
import argparse
import csv
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from generate_refdata import Rng  # noqa: E402


def read(folder, name):
    with open(os.path.join(folder, name), newline="") as f:
        return list(csv.reader(f))


class Codes:
    """What the requests draw from: the folder's codes by the tables and lists that hold them."""

    def __init__(self, folder):
        self.validation = {}
        for name, code in read(folder, "ValidationLists.csv"):
            self.validation.setdefault(name, []).append(code)
        self.lists = {}
        for name, code, _ in read(folder, "Lists.csv"):
            self.lists.setdefault(name, []).append(code)
        self.keys = {}
        self.hrgs = []
        for row in read(folder, "TriggerAndRulesToHrg.csv")[1:]:
            keys = self.keys.setdefault((row[0], row[1]), [])
            if not keys or keys[-1] != row[2]:
                keys.append(row[2])
            self.hrgs.append(row[4])
        self.combined = sorted({row[0] for row in read(folder, "Combination.csv")[1:]})
        self.hrgs = sorted(set(self.hrgs))
        self.icd = self.validation["ICD"]
        self.icd_set = set(self.icd)
        self.opcs = self.validation["OPCS"]
        self.qualifiers = self.lists["Approach"] + self.lists["Site"]
        self.cc = [code for name, codes in sorted(self.lists.items()) if name.startswith("APC_CC_") for code in codes]
        self.nested_starts = [code for name, codes in sorted(self.lists.items()) if name.startswith("APC_NEST_")
                              for code in codes if code[0] not in "YZ"]
        self.unbundled = [code for rule_set in ("Uassess", "UChem1", "UChem2", "UDrugs", "URad", "URadiot1",
                                                "URadiot2", "Urehab", "URenal")
                          for code in self.keys.get((rule_set, "OPCS"), [])]
        self.specialties = self.validation["TRETSPEF"]
        self.palliative = self.keys.get(("USPC1", "TRETSPEF"), []) + self.keys.get(("UNPCC", "TRETSPEF"), [])


def invalid_code(rng):
    # "U" starts no code of the folder's diagnoses or procedures.
    return "U%02d%s" % (rng.below(100), rng.choice("0123456789X"))


def maybe_lower(rng, code):
    return code.lower() if rng.chance(0.02) else code


def diagnoses(rng, codes, count):
    kind = rng.weighted([(168, "core"), (12, "trauma"), (8, "burn"), (6, "pnco"), (1, "invalid"), (1, "blank"),
                         (1, "hier")])
    if kind == "core":
        primary = rng.choice(codes.keys[("Core1", "ICD")])
    elif kind == "trauma":
        primary = rng.choice(codes.keys.get(("Core4", "ICD"), codes.icd))
    elif kind == "burn":
        primary = rng.choice(codes.lists.get("APC_Burn", codes.icd))
    elif kind == "pnco":
        primary = rng.choice(codes.lists["PNCO"])
    elif kind == "invalid":
        primary = invalid_code(rng)
    elif kind == "blank":
        primary = ""
    else:
        primary = rng.choice(codes.lists["DiagHier"])
    result = [maybe_lower(rng, primary)]
    for _ in range(count - 1):
        pick = rng.weighted([(450, "cc"), (250, "any"), (80, "trauma"), (50, "tbsa"), (50, "restate"), (2, "invalid"),
                             (30, "blank"), (30, "repeat"), (20, "pnco")])
        if pick == "cc":
            code = rng.choice(codes.cc)
        elif pick == "any":
            code = rng.choice(codes.icd)
        elif pick == "trauma":
            code = rng.choice(codes.lists.get("APC_MTInjury", codes.icd))
        elif pick == "tbsa":
            code = rng.choice(codes.lists.get("APC_TBSA", codes.icd))
        elif pick == "restate":
            restated = primary[:3] + "9"
            code = restated if restated in codes.icd_set else primary
        elif pick == "invalid":
            code = invalid_code(rng)
        elif pick == "blank":
            code = ""
        elif pick == "repeat":
            code = primary
        else:
            code = rng.choice(codes.lists["PNCO"])
        result.append(maybe_lower(rng, code))
    return result


def procedures(rng, codes, count):
    result = []
    while len(result) < count:
        pick = rng.weighted([(400, "core"), (150, "unbundled"), (100, "combined"), (100, "nested"), (80, "trauma"),
                             (70, "any"), (2, "invalid"), (30, "blank"), (30, "qualifier")])
        if pick == "core":
            code = rng.choice(codes.keys[("Core1", "OPCS")])
        elif pick == "unbundled":
            code = rng.choice(codes.unbundled)
        elif pick == "combined":
            code = rng.choice(codes.combined)
        elif pick == "nested":
            code = rng.choice(codes.nested_starts)
        elif pick == "trauma":
            code = rng.choice(codes.lists["MTPH"])
        elif pick == "any":
            code = rng.choice(codes.opcs)
        elif pick == "invalid":
            code = invalid_code(rng)
        elif pick == "blank":
            code = ""
        else:
            code = rng.choice(codes.qualifiers)
        result.append(maybe_lower(rng, code))
        # Approach and site codes follow the procedure they qualify.
        while len(result) < count and rng.chance(0.35):
            result.append(rng.choice(codes.qualifiers))
    return result


def day_count(rng, most):
    pick = rng.weighted([(870, "number"), (60, "zero"), (50, "blank"), (10, "invalid"), (10, "large")])
    if pick == "number":
        return str(rng.between(0, most))
    if pick == "zero":
        return "0"
    if pick == "blank":
        return ""
    if pick == "invalid":
        return rng.choice(("x", "-3", "1.5", " 4"))
    return str(rng.between(365, 2000))


SPELL_EXTRAS = ["PSSAge", "AgeType", "AdmiType", "AdmiTypeNE", "PSSCLASSPAT", "SpellReportingEpiDur",
                "SpellEpiDurValue", "ProcedureOld", "Diagnosis", "Procedure", "DiagnosisCC", "EpiDurArray",
                "ADMIMETH", "DISMETH", "DISDEST", "Age", "SEX", "CLASSPAT", "MAINSPEF", "TRETSPEF", "NEOCARE",
                "SpellReportFlag", "EpiDurValue", "ReportingEpiDur", "TraumaHRG", "Extra", "HRG", "GateTriggerPos"]
EPISODE_EXTRAS = ["ProcedureOld", "DiagnosisCC", "EpiDurArray", "EpiDurValue", "ReportingEpiDur", "EpiDurV", "PBC",
                  "DGVP", "Procedure", "Diagnosis", "Id", "HRG", "Age", "CRITICALCAREDAYS", "REHABILITATIONDAYS",
                  "SPCDAYS", "PROCODET", "ProcHRG", "Extra", "UnbundledHRG"]


def spell(rng, codes, number, episodes):
    admission = {
        "Age": rng.between(0, 105),
        "SEX": rng.weighted([(480, "1"), (480, "2"), (20, "9"), (15, "0"), (5, "X")]),
        "CLASSPAT": rng.weighted([(700, "1"), (220, "2"), (40, "3"), (20, "4"), (15, "5"), (5, "7")]),
        "ADMISORC": rng.weighted([(600, "19"), (100, "51"), (100, "54"), (100, "79"), (95, "98"), (5, "XX")]),
        "ADMIMETH": rng.weighted([(35, "11"), (10, "12"), (30, "21"), (10, "22"), (5, "2A"), (5, "31"), (3, "81"),
                                  (2, "99")]),
    }
    request = {"Group": "APC"}
    body = {"Id": "S%06d" % number}
    if episodes > 1 and rng.chance(0.03):
        body["Procedure"] = procedures(rng, codes, rng.between(1, 3))
    if rng.chance(0.02):
        body["EpiCount"] = str(episodes + rng.between(0, 2))
    if rng.chance(0.01):
        body["Weight"] = 3
    episode_list = []
    for i in range(episodes):
        last = i == episodes - 1
        episode = {}
        if not rng.chance(0.004):
            episode["Id"] = str(i + 1) if not rng.chance(0.01) else rng.choice(("1", "", "%02d" % (i + 1)))
        if not rng.chance(0.004):
            episode["PROCODET"] = "RZZ"
        age = admission["Age"] + (rng.between(-2, 3) if rng.chance(0.015) else 0)
        if not rng.chance(0.004):
            episode["Age"] = str(age) if not rng.chance(0.005) else rng.choice(("abc", "150", "", "-1"))
        for field in ("SEX", "CLASSPAT", "ADMISORC", "ADMIMETH"):
            value = admission[field]
            if rng.chance(0.006):
                value = rng.choice(("1", "2", "21", "19", ""))
            if not rng.chance(0.002):
                episode[field] = value
        if last:
            episode["DISMETH"], episode["DISDEST"] = rng.choice((("1", "19"), ("1", "19"), ("2", "19"), ("4", "79"),
                                                                 ("1", "54"), ("9", "99")))
        else:
            episode["DISMETH"], episode["DISDEST"] = ("8", "98")
        duration = rng.weighted([(30, 0), (30, rng.between(1, 5)), (30, rng.between(6, 40)), (10, rng.between(41, 400))])
        episode["EpiDur"] = str(duration) if not rng.chance(0.005) else rng.choice(("x", "", "2000"))
        specialty = rng.choice(codes.palliative) if codes.palliative and rng.chance(0.05) else rng.choice(
            codes.specialties)
        episode["MAINSPEF"] = specialty if rng.chance(0.9) else rng.choice(codes.specialties)
        episode["TRETSPEF"] = specialty if not rng.chance(0.004) else "XYZ"
        episode["NEOCARE"] = rng.weighted([(900, "8"), (40, "1"), (55, "0"), (5, "7")])
        if rng.chance(0.15):
            episode["CRITICALCAREDAYS"] = day_count(rng, max(duration, 1))
        if rng.chance(0.1):
            episode["REHABILITATIONDAYS"] = day_count(rng, max(duration, 1))
        if rng.chance(0.08):
            episode["SPCDAYS"] = day_count(rng, max(duration, 1))
        total = rng.between(5, 15)
        count = rng.between(0, min(7, total - 1))
        episode["Diagnosis"] = diagnoses(rng, codes, total - count)
        if count or rng.chance(0.5):
            episode["Procedure"] = procedures(rng, codes, count)
        if rng.chance(0.01):
            episode["Diagnosis"] = []
        episode_list.append(episode)
    body["Episodes"] = episode_list
    request["Spell"] = body
    if rng.chance(0.15):
        request["ExtraSpellItems"] = rng.sample(SPELL_EXTRAS, rng.between(1, 6))
    if rng.chance(0.15):
        request["ExtraEpisodeItems"] = rng.sample(EPISODE_EXTRAS, rng.between(1, 6))
    if rng.chance(0.2):
        request["WhyNot"] = rng.sample(codes.hrgs, rng.between(1, 3))
    if rng.chance(0.02):
        request["MaxErrors"] = "5"
    return request


def main():
    parser = argparse.ArgumentParser(description="Writes admitted patient care requests as JSON lines.")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--episodes", default="1-5", help="a number or a range of episodes per spell")
    parser.add_argument("--out", help="the file to write; standard output by default")
    parser.add_argument("folder", help="a plaintext reference folder (generate_refdata.py)")
    parser.add_argument("count", type=int)
    args = parser.parse_args()
    low, _, high = args.episodes.partition("-")
    low, high = int(low), int(high or low)
    codes = Codes(args.folder)
    rng = Rng(args.seed)
    out = open(args.out, "w", newline="\n") if args.out else sys.stdout
    for number in range(args.count):
        episodes = low if low == high else rng.weighted(
            [(w, n) for w, n in ((40, 1), (20, 2), (20, 3), (10, 4), (10, 5)) if low <= n <= high])
        out.write(json.dumps(spell(rng, codes, number, episodes), separators=(",", ":")) + "\n")
    if args.out:
        out.close()


if __name__ == "__main__":
    main()
