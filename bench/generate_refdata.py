#!/usr/bin/env python3
"""Writes a large synthetic reference folder in plaintext, shaped like real reference data.

Some 15,000 ICD-10-style and 10,000 OPCS-4-style codes, a few hundred ranked code lists, 20,000 rule
rows, 100,000 trigger rows and the code descriptions; about 21 MB in all. The data is random but
reproducible (fixed seed), and it is not clinical data.

usage: generate_refdata.py OUT_FOLDER
"""
import os
import random
import sys

ICD_COUNT = 15000
OPCS_COUNT = 10000
TRIGGER_ROWS = 100000
RULE_IDS = 8000

WORDS = ("acute chronic primary secondary malignant benign neoplasm fracture infection disorder "
         "procedure repair excision insertion removal graft bypass replacement endoscopic open "
         "percutaneous diagnostic therapeutic with without complications comorbidities major "
         "intermediate minor left right bilateral upper lower limb heart lung kidney liver bowel "
         "hip knee spine eye ear nose throat skin breast bladder prostate vessel artery vein").split()


def phrase(rng, words):
    return " ".join(rng.choice(WORDS) for _ in range(words)).capitalize()


def codes(rng, count, make):
    found = set()
    while len(found) < count:
        found.add(make(rng))
    return sorted(found)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(9058)
    icd = codes(rng, ICD_COUNT, lambda r: r.choice("ABCDEFGHIJKLMNOPQRSTVWXYZ") + "%02d%d" % (r.randrange(100), r.randrange(10)))
    opcs = codes(rng, OPCS_COUNT, lambda r: r.choice("ABCDEFGHJKLMNOPQRSTUVWXYZ") + "%02d%d" % (r.randrange(100), r.randrange(10)))
    chapters = [a + b for a in "ABCDEFGHJKLMNPQRSVWX" for b in "ABCDFHNRZ"]
    hrgs = sorted({rng.choice(chapters) + "%02d" % rng.randrange(1, 100) + rng.choice("ABCDEFGHZ") for _ in range(3000)})

    with open(os.path.join(out, "ValidationLists.csv"), "w") as f:
        for code in icd:
            f.write("Diagnosis,%s\n" % code)
        for code in opcs:
            f.write("Procedure,%s\n" % code)
        for age in range(121):
            f.write("Age,%d\n" % age)
        for specialty in range(100, 1000, 3):
            f.write("TRETSPEF,%d\n" % specialty)

    list_names = []
    with open(os.path.join(out, "Lists.csv"), "w") as f:
        for code in icd:
            f.write("APC_DiagnosisRank,%s,%d\n" % (code, rng.randrange(1, 30000)))
        for code in opcs:
            f.write("APC_ProcedureHierarchy,%s,%d\n" % (code, rng.randrange(1, 8)))
        # Diagnosis and procedure lists per HRG subchapter, complication and comorbidity lists.
        for index in range(330):
            chapter = rng.choice(chapters)
            if index % 3 == 0:
                name, pool, size = "%s_Diag_%03d" % (chapter, index), icd, rng.randrange(200, 2400)
            elif index % 3 == 1:
                name, pool, size = "%s_Proc_%03d" % (chapter, index), opcs, rng.randrange(50, 1600)
            else:
                name, pool, size = "%s_CC_%03d" % (chapter, index), icd, rng.randrange(500, 3500)
            list_names.append(name)
            for code in rng.sample(pool, size):
                value = rng.randrange(1, 20) if "_CC_" in name else ""
                f.write("%s,%s,%s\n" % (name, code, value))

    kinds = ["DataItemInList"] * 12 + ["NestedDataItemInList", "True", "SumListValues", "SumDistinctValues",
                                        "RelDataItemInList", "AllDataItemInList", "NextDataItemInList"]
    items = ["Diagnosis", "Diagnosis", "Procedure", "Procedure", "Age", "ADMIMETH", "TRETSPEF", "EpiDur"]
    rule_ids = ["R%05d" % i for i in range(RULE_IDS)]
    with open(os.path.join(out, "RuleDefs.csv"), "w") as f:
        f.write("ANY,True,,,,,\n")
        for rule in rule_ids:
            for part in range(rng.choice((1, 1, 2, 3, 4))):
                kind = rng.choice(kinds)
                item = rng.choice(items)
                first, last = (1, 1) if item in ("Age", "ADMIMETH", "TRETSPEF") else (rng.choice((1, 2)), 99)
                threshold = rng.randrange(1, 40) if kind.startswith("Sum") else ""
                listed = rng.choice(list_names) if kind != "True" else "Default"
                f.write("%s,%s,%s,%d,%d,%s,%s\n" % (rule, kind, item, first, last, threshold, listed))

    rule_sets = [("Core1", "ICD", icd), ("Core1", "OPCS", opcs), ("Core1", "Combination", opcs),
                 ("Core2", "ICD", icd), ("Core2", "OPCS", opcs), ("URad", "Combination", opcs),
                 ("UB", "OPCS", opcs), ("EM", "Invest", ["%02d" % i for i in range(1, 25)]),
                 ("NAC", "TRETSPEF", [str(s) for s in range(100, 1000, 3)])]
    with open(os.path.join(out, "TriggerAndRulesToHrg.csv"), "w") as f:
        f.write("RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label,Version,Comment\n")
        rows = 0
        while rows < TRIGGER_ROWS:
            rule_set, kind, pool = rng.choice(rule_sets)
            value = rng.choice(pool)
            gate = rng.choice(("ANY", rng.choice(rule_ids)))
            for _ in range(rng.choice((1, 1, 2, 3, 5))):
                hrg = rng.choice(hrgs)
                f.write("%s,%s,%s,%s,%s,,%s,%s,6.1,%s\n" % (rule_set, kind, value, rng.choice(rule_ids), hrg, gate,
                                                              phrase(rng, 4), phrase(rng, 3)))
                rows += 1

    with open(os.path.join(out, "Combination.csv"), "w") as f:
        f.write("Procedure,RuleId,Replacement\n")
        for code in rng.sample(opcs, 5000):
            f.write("%s,%s,%s\n" % (code, rng.choice(rule_ids), rng.choice(opcs)))

    with open(os.path.join(out, "Code.csv"), "w") as f:
        for code in icd:
            f.write("ICD10,5,%s,%s\n" % (code, phrase(rng, 6)))
        for code in opcs:
            f.write("OPCS4,9.0,%s,%s\n" % (code, phrase(rng, 6)))
        for hrg in hrgs + ["UZ01Z", "UZ02Z", "UZ03Z", "UZ04Z", "UZ05Z", "UZ06Z"]:
            f.write("HRG6,,%s,%s\n" % (hrg, phrase(rng, 5)))


if __name__ == "__main__":
    main()
