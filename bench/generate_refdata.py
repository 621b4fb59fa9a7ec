#!/usr/bin/env python3
"""Writes a synthetic reference folder in plaintext, shaped like reference data of real size.

At scale 1 it holds some 80,000 codes (ICD-10-style diagnoses, OPCS-4-style procedures with their
approach and site codes, HRGs, specialties), about 70,000 list rows (ranked hierarchies, complication
lists with weights, levelled lists for chained procedures, membership lists), 50,000 rule rows of
every kind, 150,000 trigger rows (an entry per code with several gated groups of outcomes split by
complications, age and procedures; unbundling, trauma, burns, global exception, best practice and
the other modes' tables) and the code descriptions. Every table that a grouping method binds is
there, so the folder prepares and every method groups. The data is random but reproducible: the
same scale and seed give the same bytes on any machine and Python version. It is not clinical data.

usage: generate_refdata.py [--scale S] [--seed N] [--descriptions ROWS WORDS] OUT_FOLDER
"""
import argparse
import os

MASK = (1 << 64) - 1


class Rng:
    """splitmix64: the same numbers from the same seed whatever Python's own generator does."""

    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def between(self, low, high):
        """An integer from low to high, both included."""
        return low + self.below(high - low + 1)

    def choice(self, items):
        return items[self.below(len(items))]

    def chance(self, p):
        return self.below(1000000) < int(p * 1000000)

    def sample(self, items, k):
        pool = list(items)
        k = min(k, len(pool))
        for i in range(k):
            j = i + self.below(len(pool) - i)
            pool[i], pool[j] = pool[j], pool[i]
        return pool[:k]

    def weighted(self, pairs):
        """One of the values of (weight, value) pairs, by weight."""
        total = sum(w for w, _ in pairs)
        pick = self.below(total)
        for weight, value in pairs:
            if pick < weight:
                return value
            pick -= weight
        return pairs[-1][1]


WORDS = ("acute chronic primary secondary malignant benign neoplasm fracture infection disorder "
         "procedure repair excision insertion removal graft bypass replacement endoscopic open "
         "percutaneous diagnostic therapeutic with without complications comorbidities major "
         "intermediate minor left right bilateral upper lower limb heart lung kidney liver bowel "
         "hip knee spine eye ear nose throat skin breast bladder prostate vessel artery vein").split()


def phrase(rng, words):
    return " ".join(rng.choice(WORDS) for _ in range(words)).capitalize()


def distinct(rng, count, make):
    found = set()
    while len(found) < count:
        found.add(make(rng))
    return sorted(found)


def scaled(scale, count, least=1):
    return max(least, int(round(count * scale)))


class Folder:
    """The six plaintext files, written row by row."""

    def __init__(self, out):
        os.makedirs(out, exist_ok=True)
        self.files = {}
        for name in ("ValidationLists", "Lists", "RuleDefs", "TriggerAndRulesToHrg", "Combination", "Code"):
            self.files[name] = open(os.path.join(out, name + ".csv"), "w", newline="\n")
        self.files["TriggerAndRulesToHrg"].write(
            "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label,Version,Comment\n")
        self.files["Combination"].write("Procedure,RuleId,Replacement\n")
        self.rules = set()
        self.lists = set()

    def validation(self, name, code):
        self.files["ValidationLists"].write("%s,%s\n" % (name, code))

    def listed(self, name, code, value=""):
        self.lists.add(name)
        self.files["Lists"].write("%s,%s,%s\n" % (name, code, value))

    def rule(self, rule_id, kind, item, first, last, threshold, list_name):
        assert list_name in ("", "Default") or list_name in self.lists, list_name
        self.rules.add(rule_id)
        self.files["RuleDefs"].write("%s,%s,%s,%s,%s,%s,%s\n" % (rule_id, kind, item, first, last, threshold, list_name))

    def trigger(self, rule_set, kind, value, rule_id, hrg, gate, label="", comment=""):
        assert rule_id in self.rules and gate in self.rules, (rule_id, gate)
        self.files["TriggerAndRulesToHrg"].write(
            "%s,%s,%s,%s,%s,,%s,%s,6.1,%s\n" % (rule_set, kind, value, rule_id, hrg, gate, label, comment))

    def combination(self, code, rule_id, replacement):
        assert rule_id in self.rules
        self.files["Combination"].write("%s,%s,%s\n" % (code, rule_id, replacement))

    def code(self, kind, version, code, description):
        self.files["Code"].write("%s,%s,%s,%s\n" % (kind, version, code, description))

    def close(self):
        for f in self.files.values():
            f.close()


def generate(out, scale, seed, descriptions=None):
    rng = Rng(seed)
    folder = Folder(out)

    # ---- codes
    icd_letters = "ABCDEFGHIJKLMNOPQRSTVWXYZ"
    icd = distinct(rng, scaled(scale, 42000, 400), lambda r: r.choice(icd_letters) + "%02d" % r.below(100) +
                   (r.choice("0123456789X") if r.chance(0.7) else "%d%d" % (r.below(10), r.below(10))))
    trauma_icd = [c for c in icd if c[0] in "ST"]
    burn_icd = [c for c in icd if c[0] == "T" and 20 <= int(c[1:3]) <= 32] or trauma_icd[:20]
    tbsa_icd = [c for c in icd if c[0] == "T" and c[1:3] == "31"] or burn_icd[:10]
    opcs_letters = "ABCDEFGHJKLMNOPQRSTUVWX"
    opcs = distinct(rng, scaled(scale, 21500, 300), lambda r: r.choice(opcs_letters) + "%03d" % r.below(1000))
    approach = distinct(rng, min(999, scaled(scale, 800, 30)), lambda r: "Y%03d" % r.between(1, 999))
    site = distinct(rng, min(999, scaled(scale, 950, 40)), lambda r: "Z%03d" % r.between(1, 999))
    all_opcs = opcs + approach + site
    chapters = [a + b for a in "ABCDEFGHJKLMNPQRSVWX" for b in "ABCDFHNRZ"]
    roots = distinct(rng, scaled(scale, 1700, 60), lambda r: r.choice(chapters) + "%02d" % r.between(1, 99))
    hrgs = sorted(root + split for root in roots for split in "ABCDZ")
    specialties = [str(s) for s in range(100, 1000, 2)]
    errors_hrg = ["UZ01Z", "UZ02Z", "UZ03Z", "UZ04Z", "UZ05Z", "UZ06Z"]

    # ---- validation lists
    for code in icd:
        folder.validation("ICD", code)
    for code in all_opcs:
        folder.validation("OPCS", code)
    for age in range(121):
        folder.validation("Age", age)
    fixed_lists = {
        "SEX": ["0", "1", "2", "9"],
        "ADMISORC": ["19", "29", "39", "49", "51", "52", "53", "54", "65", "66", "79", "85", "87", "88", "98", "99"],
        "ADMIMETH": ["11", "12", "13", "21", "22", "23", "24", "25", "28", "2A", "2B", "2C", "2D", "31", "32", "81",
                     "82", "83", "98", "99"],
        "DISDEST": ["19", "29", "30", "48", "49", "50", "51", "52", "53", "54", "65", "66", "79", "84", "85", "87",
                    "88", "98", "99"],
        "DISMETH": ["1", "2", "3", "4", "5", "8", "9"],
        "CLASSPAT": ["1", "2", "3", "4", "5", "8", "9"],
        "NEOCARE": ["0", "1", "2", "3", "8", "9"],
        "FIRSTATT": ["1", "2", "3", "4"],
        "Invest": ["%02d" % i for i in range(1, 25)],
        "Treat": ["%02d" % i for i in range(1, 100, 3)],
        "AEPatGroup": ["10", "20", "30", "40", "50", "60", "70", "80"],
        "ACC_CCUF": ["%02d" % i for i in range(1, 14)],
        "PCC_CCUF": ["01", "02", "03", "04", "05", "06"],
        "NCC_CCUF": ["01", "02", "13", "14"],
        "CCAC": ["%02d" % i for i in range(1, 16)] + ["99"],
        "PerWtBand": ["0001_2000", "2001_9999"],
        "RenalMod": ["HD", "PD", "HHD", "APD", "CAPD"],
        "RenalSite": ["H", "S", "M"],
        "RenalAccess": ["AVF", "AVG", "TL", "NTL", "PDC"],
        "RenalBBV": ["POS", "NEG", "UNK"],
    }
    for name, values in fixed_lists.items():
        for value in values:
            folder.validation(name, value)
    for specialty in specialties:
        folder.validation("TRETSPEF", specialty)
        folder.validation("MAINSPEF", specialty)
    for days in range(1000):
        folder.validation("EpiDur", days)
    for order in range(1, 100):
        folder.validation("EPIORDER", order)
        folder.validation("EPIORDER", "%02d" % order)
    for days in range(366):
        folder.validation("ACCDays", days)
        folder.validation("Age_days", days)
    for weeks in range(22, 45):
        folder.validation("GestLen", weeks)

    # ---- lists
    for code in approach:
        folder.listed("Approach", code)
    for code in site:
        folder.listed("Site", code)
    for code in rng.sample(opcs, int(len(opcs) * 0.95)):
        folder.listed("ProcHier", code, rng.weighted([(2, -1), (6, 0), (20, 1), (20, 2), (20, 3), (14, 4), (10, 5),
                                                      (6, 6), (2, 7)]))
    for code in rng.sample(approach + site, len(approach) // 3):
        folder.listed("ProcHier", code, -1)
    for code in rng.sample(icd, int(len(icd) * 0.3)):
        folder.listed("DiagHier", code, rng.between(1, 999))
    trauma_procedures = rng.sample(opcs, scaled(scale, 400, 10))
    for code in trauma_procedures:
        folder.listed("MTPH", code, rng.between(1, 60))
    pnco = rng.sample([c for c in icd if c[0] in "RZ"] or icd, scaled(scale, 300, 5))
    for code in pnco:
        folder.listed("PNCO", code)
    cc_lists = ["APC_CC_%03d" % i for i in range(scaled(scale, 60, 4))]
    for name in cc_lists:
        for code in rng.sample(icd, scaled(scale, 200, 30)):
            folder.listed(name, code, rng.weighted([(40, 1), (30, 2), (15, 3), (10, 4), (5, 6)]))
    diag_lists = ["APC_DIAG_%03d" % i for i in range(scaled(scale, 250, 8))]
    for name in diag_lists:
        for code in rng.sample(icd, rng.between(10, scaled(scale, 80, 20))):
            folder.listed(name, code)
    proc_lists = ["APC_PROC_%03d" % i for i in range(scaled(scale, 250, 8))]
    for name in proc_lists:
        for code in rng.sample(opcs, rng.between(8, scaled(scale, 60, 15))):
            folder.listed(name, code)
    qualifier_lists = ["APC_QUAL_%03d" % i for i in range(scaled(scale, 80, 4))]
    for name in qualifier_lists:
        for code in rng.sample(approach + site, rng.between(10, 40)):
            folder.listed(name, code)
    # Chains: a start procedure (level 1) qualified by approach and site codes of levels 2 and 3.
    nested_lists = ["APC_NEST_%03d" % i for i in range(scaled(scale, 40, 3))]
    for name in nested_lists:
        for code in rng.sample(opcs, 25):
            folder.listed(name, code, 1)
        for code in rng.sample(approach + site, 40):
            folder.listed(name, code, rng.choice((2, 2, 3, 4)))
    folder.listed("APC_AgeAdult", "19")
    for age in range(19, 121):
        folder.listed("APC_AgeAdult", age)
    for age in range(0, 19):
        folder.listed("APC_AgeChild", age)
    for age in range(0, 2):
        folder.listed("APC_AgeNeonate", age)
    for age in range(70, 121):
        folder.listed("APC_AgeElderly", age)
    folder.listed("APC_SexMale", "1")
    folder.listed("APC_SexFemale", "2")
    for method in ("21", "22", "23", "24", "25", "28", "2A", "2B", "2C", "2D"):
        folder.listed("APC_Emergency", method)
    folder.listed("APC_ClassDay", "2")
    for klass in ("1", "2"):
        folder.listed("APC_ClassOrdinary", klass)
    folder.listed("APC_NoDays", "0")
    folder.listed("APC_NoDays", "")
    for days in range(0, 3):
        folder.listed("APC_ShortStay", days)
    for days in range(30, 1000, 7):
        folder.listed("APC_LongStay", days)
    for code in burn_icd:
        folder.listed("APC_Burn", code)
    for code in rng.sample(burn_icd, max(1, len(burn_icd) // 5)):
        folder.listed("APC_BurnUnspec", code)
    for code in tbsa_icd:
        folder.listed("APC_TBSA", code, rng.between(1, 4))
    for code in tbsa_icd[len(tbsa_icd) // 2:]:
        folder.listed("APC_TBSAMajor", code)
    for code in rng.sample(trauma_icd, max(5, len(trauma_icd) // 4)):
        folder.listed("APC_MTInjury", code, rng.between(1, 3))
    for specialty in rng.sample(specialties, 30):
        folder.listed("APC_Specialty", specialty)
    neo = ["1", "2", "3"]
    for value in neo:
        folder.listed("APC_NeoCare", value)
    # The other methods' lists.
    for day in range(366):
        folder.listed("ACC_Supported", day, min(day, 6))
    for code, rank in (("01", 9), ("02", 8), ("03", 7), ("04", 6), ("05", 5), ("06", 4), ("07", 3), ("08", 2),
                       ("09", 1), ("99", 0)):
        folder.listed("NCCHier", code, rank)
    for code, rank in (("01", 9), ("02", 8), ("03", 7), ("04", 6), ("05", 5), ("06", 4), ("07", 3), ("13", 2),
                       ("99", 0)):
        folder.listed("PCCHier", code, rank)
    for code in rng.sample(icd, 12):
        folder.listed("PCC_CardiacDiag", code)
    folder.listed("NCC_SpecialCareUnit", "13")
    for treat in ("01", "04", "07"):
        folder.listed("EM_Resuscitation", treat)
    folder.listed("REN_Hospital", "H")
    folder.listed("REN_Satellite", "S")
    folder.listed("REN_Home", "M")
    folder.listed("REN_BBVPositive", "POS")
    for access in ("TL", "NTL"):
        folder.listed("REN_LineAccess", access)
    for specialty in rng.sample(specialties, 8):
        folder.listed("NAC_Rehab", specialty)
    folder.listed("NAC_FirstAtt", "1")
    for attendance in ("1", "2", "3", "4"):
        folder.listed("NAC_Attendance", attendance)

    # ---- rules
    folder.rule("TRUE", "True", "Procedure", 1, 99, "", "Default")
    folder.rule("ANY", "True", "", "", "", "", "")
    folder.rule("NEVER", "DGVPInList", "Procedure", 1, 99, "", "Default")
    folder.rule("G_ADULT", "DataItemInList", "Age", 1, 1, "", "APC_AgeAdult")
    folder.rule("G_CHILD", "DataItemInList", "Age", 1, 1, "", "APC_AgeChild")
    folder.rule("G_ELDERLY", "dataiteminlist", "Age", 1, 1, "", "APC_AgeElderly")
    folder.rule("G_MALE", "DataItemInList", "SEX", 1, 1, "", "APC_SexMale")
    folder.rule("G_FEMALE", "DATAITEMINLIST", "SEX", 1, 1, "", "APC_SexFemale")
    folder.rule("G_EMERGENCY", "DataItemInList", "ADMIMETH", 1, 1, "", "APC_Emergency")
    folder.rule("G_DAYCASE", "DataItemInList", "CLASSPAT", 1, 1, "", "APC_ClassDay")
    folder.rule("G_SHORT", "DataItemInList", "EpiDur", 1, 1, "", "APC_ShortStay")
    folder.rule("G_LONG", "DataItemInList", "EpiDur", 1, 4, "", "APC_LongStay")  # reads "EpiDurArray"
    folder.rule("G_SPECIALTY", "DataItemInList", "TRETSPEF", 1, 1, "", "APC_Specialty")
    folder.rule("G_NEOCARE", "DataItemInList", "NEOCARE", 1, 1, "", "APC_NeoCare")
    folder.rule("G_ADULT_EMERGENCY", "DataItemInList", "Age", 1, 1, "", "APC_AgeAdult")
    folder.rule("G_ADULT_EMERGENCY", "DataItemInList", "ADMIMETH", "", "", "", "APC_Emergency")
    # Kinds over fields no grouping step fills, or that a request may bring under another name.
    folder.rule("ODD_UNTYPED", "NestedDataItemInList", "Extra", 1, 99, 2, nested_lists[0])
    folder.rule("ODD_SUM", "SumListValues", "Spare", 1, 99, 1, cc_lists[0])
    folder.rule("ODD_OLD", "AllDataItemInList", "Diagnosis", 1, 99, "", diag_lists[0])
    folder.rule("ODD_SINGLE", "DataItemInList", "GateTriggerPos", 1, 1, "", "APC_NoDays")
    folder.rule("ODD_WIDE", "SumListValues", "Diagnosis", -5, 400, 65535, cc_lists[-1])
    folder.rule("ODD_NONE", "DataItemInList", "Procedure", 5, 2, "", proc_lists[0])
    folder.rule("ODD_PROCOLD", "DataItemInList", "ProcedureOld", 1, 99, "", proc_lists[1])
    folder.rule("ODD_CC", "DataItemInList", "DiagnosisCC", 2, 99, "", diag_lists[1])
    odd_rules = ["ODD_UNTYPED", "ODD_SUM", "ODD_OLD", "ODD_SINGLE", "ODD_WIDE", "ODD_NONE", "ODD_PROCOLD", "ODD_CC",
                 "NEVER"]
    gates = ["G_ADULT", "G_CHILD", "G_ELDERLY", "G_MALE", "G_FEMALE", "G_EMERGENCY", "G_DAYCASE", "G_SPECIALTY",
             "G_ADULT_EMERGENCY", "G_NEOCARE", "G_SHORT", "G_LONG"]

    # Complication splits: a sum of weights over the secondary diagnoses of one list.
    splits = []
    for name in cc_lists:
        base = name[len("APC_CC_"):]
        for suffix, threshold in (("MAJ", 6), ("INT", 3), ("ANY", 1)):
            rule_id = "CC%s_%s" % (base, suffix)
            folder.rule(rule_id, "SumListValues", "Diagnosis", 2, 99, threshold, name)
            splits.append(rule_id)
        rule_id = "CC%s_DIST" % base
        folder.rule(rule_id, "SumDistinctValues", "Diagnosis", 2, 99, 4, name)
        splits.append(rule_id)
        rule_id = "CC%s_ADULT" % base
        folder.rule(rule_id, "SumListValues", "Diagnosis", 2, 99, 4, name)
        folder.rule(rule_id, "DataItemInList", "Age", 1, 1, "", "APC_AgeAdult")
        splits.append(rule_id)
    diag_rules = []
    for name in diag_lists:
        base = name[len("APC_DIAG_"):]
        folder.rule("DX%s_P" % base, "DataItemInList", "Diagnosis", 1, 1, "", name)
        folder.rule("DX%s_S" % base, "DataItemInList", "Diagnosis", 2, 99, "", name)
        folder.rule("DX%s_A" % base, "AllDataItemInList", "Diagnosis", 1, 99, "", name)
        diag_rules += ["DX%s_P" % base, "DX%s_S" % base, "DX%s_A" % base]
    proc_rules = []
    for name in proc_lists:
        base = name[len("APC_PROC_"):]
        folder.rule("PX%s_ANY" % base, "DataItemInList", "Procedure", 1, 99, "", name)
        folder.rule("PX%s_SEC" % base, "DataItemInList", "Procedure", 2, 99, "", name)
        folder.rule("PX%s_ALL" % base, "AllDataItemInList", "Procedure", 1, 99, "", name)
        folder.rule("PX%s_DGVP" % base, "DataItemInList", "Procedure", 1, 99, "", name)
        proc_rules += ["PX%s_ANY" % base, "PX%s_SEC" % base, "PX%s_ALL" % base, "PX%s_DGVP" % base]
    qualifier_rules = []
    for name in qualifier_lists:
        base = name[len("APC_QUAL_"):]
        folder.rule("QN%s" % base, "NextDataItemInList", "Procedure", 1, 99, "", name)
        folder.rule("QR%s" % base, "RelDataItemInList", "Procedure", 1, 99, "", name)
        qualifier_rules += ["QN%s" % base, "QR%s" % base]
    nested_rules = []
    for name in nested_lists:
        base = name[len("APC_NEST_"):]
        folder.rule("NS%s_2" % base, "NestedDataItemInList", "Procedure", 1, 99, 2, name)
        folder.rule("NS%s_3" % base, "NestedDataItemInList", "Procedure", 1, 99, 3, name)
        nested_rules += ["NS%s_2" % base, "NS%s_3" % base]
    # The bulk: rule IDs of one to four rows drawn from every kind, some rows taking their
    # positions and list from the row before.
    single_items = [("Age", "APC_AgeAdult"), ("Age", "APC_AgeChild"), ("SEX", "APC_SexMale"),
                    ("ADMIMETH", "APC_Emergency"), ("CLASSPAT", "APC_ClassOrdinary"), ("TRETSPEF", "APC_Specialty"),
                    ("SPCDAYS", "APC_NoDays"), ("CRITICALCAREDAYS", "APC_NoDays"), ("MAINSPEF", "APC_Specialty")]
    bulk = []
    rows = 0
    target_rows = scaled(scale, 50000, 1500) - (5 * len(cc_lists) + 3 * len(diag_lists) + 4 * len(proc_lists) +
                                                2 * len(qualifier_lists) + 2 * len(nested_lists) + 40)
    index = 0
    while rows < target_rows:
        rule_id = "R%05d" % index
        index += 1
        parts = rng.weighted([(40, 1), (30, 2), (20, 3), (10, 4)])
        for part in range(parts):
            shape = rng.weighted([(30, "diag"), (25, "proc"), (12, "cc"), (10, "single"), (5, "nested"),
                                  (5, "next"), (4, "rel"), (4, "all"), (3, "true"), (1, "dgvp"), (1, "inherit")])
            if shape == "diag":
                first = rng.choice((1, 1, 2))
                folder.rule(rule_id, "DataItemInList", "Diagnosis", first, 1 if first == 1 and rng.chance(0.5) else 99,
                            "", rng.choice(diag_lists))
            elif shape == "proc":
                folder.rule(rule_id, "DataItemInList", "Procedure", rng.choice((1, 1, 2)), 99, "",
                            rng.choice(proc_lists))
            elif shape == "cc":
                kind = rng.choice(("SumListValues", "SumListValues", "SumDistinctValues"))
                folder.rule(rule_id, kind, "Diagnosis", 2, 99, rng.between(1, 8), rng.choice(cc_lists))
            elif shape == "single":
                item, name = rng.choice(single_items)
                folder.rule(rule_id, "DataItemInList", item, 1, 1, "", name)
            elif shape == "nested":
                folder.rule(rule_id, "NestedDataItemInList", "Procedure", 1, 99, rng.choice((2, 3)),
                            rng.choice(nested_lists))
            elif shape == "next":
                folder.rule(rule_id, "NextDataItemInList", "Procedure", 1, 99, "", rng.choice(qualifier_lists))
            elif shape == "rel":
                folder.rule(rule_id, "RelDataItemInList", "Procedure", 1, 99, "", rng.choice(qualifier_lists))
            elif shape == "all":
                folder.rule(rule_id, "AllDataItemInList", "Procedure", 1, 99, "", rng.choice(proc_lists))
            elif shape == "true":
                folder.rule(rule_id, "True", "", "", "", "", "Default")
            elif shape == "dgvp":
                folder.rule(rule_id, rng.choice(("DGVPInList", "NestedDGVPInList")), "Procedure", 1, 99, "", "")
            else:
                folder.rule(rule_id, "DataItemInList", rng.choice(("Diagnosis", "Procedure")), "", "", "", "Default")
            rows += 1
        bulk.append(rule_id)

    # Rules of the fixed tables below.
    folder.rule("CCMT_MULTI", "SumDistinctValues", "Diagnosis", 1, 99, 2, "APC_MTInjury")
    folder.rule("BURN_PRIMARY", "DataItemInList", "Diagnosis", 1, 1, "", "APC_Burn")
    folder.rule("BURN_UNSPEC", "DataItemInList", "Diagnosis", 1, 1, "", "APC_BurnUnspec")
    folder.rule("BURN_MAJOR", "SumListValues", "Diagnosis", 2, 99, 4, "APC_TBSA")
    folder.rule("BURN_ANY", "DataItemInList", "Diagnosis", 2, 99, "", "APC_TBSAMajor")
    folder.rule("GX_NEONATE", "DataItemInList", "Age", 1, 1, "", "APC_AgeNeonate")
    folder.rule("GX_NEONATE", "DataItemInList", "NEOCARE", 1, 1, "", "APC_NeoCare")
    folder.rule("GX_TRANSPLANT", "NestedDataItemInList", "Procedure", 1, 99, 3, nested_lists[-1])
    folder.rule("GX_ODD", "DataItemInList", "Diagnosis", 1, 1, "", "PNCO")
    folder.rule("GX_ODD", "DataItemInList", "Procedure", 1, 99, "", proc_lists[-1])
    folder.rule("SPC_NONE", "DataItemInList", "SPCDAYS", 1, 1, "", "APC_NoDays")
    for organs in range(1, 7):
        folder.rule("ACC_ORG%d" % organs, "SumListValues", "ACCDays", 1, 8, organs, "ACC_Supported")
    folder.rule("PCC_CARDIAC", "DataItemInList", "Diagnosis", 1, 99, "", "PCC_CardiacDiag")
    folder.rule("NCC_SCU", "DataItemInList", "NCC_CCUF", 1, 1, "", "NCC_SpecialCareUnit")
    folder.rule("EM_RESUSCITATED", "DataItemInList", "Treat", 1, 99, "", "EM_Resuscitation")
    folder.rule("REN_SATELLITE", "DataItemInList", "RenalSite", 1, 1, "", "REN_Satellite")
    folder.rule("REN_LINE_ACCESS", "DataItemInList", "RenalAccess", 1, 1, "", "REN_LineAccess")
    folder.rule("NAC_REHAB", "DataItemInList", "TRETSPEF", 1, 1, "", "NAC_Rehab")

    # ---- trigger tables
    def outcome_rules(kind):
        """The rule IDs an entry's outcomes are split by, most specific first."""
        if kind == "diag":
            pick = rng.weighted([(45, "cc"), (25, "bulk"), (15, "mixed"), (10, "single"), (5, "odd")])
        else:
            pick = rng.weighted([(25, "cc"), (30, "bulk"), (20, "proc"), (15, "qual"), (10, "nested")])
        count = rng.weighted([(30, 1), (35, 2), (25, 3), (10, 4)])
        chosen = []
        for _ in range(count - 1):
            if pick == "cc":
                chosen.append(rng.choice(splits))
            elif pick == "bulk":
                chosen.append(rng.choice(bulk))
            elif pick == "mixed":
                chosen.append(rng.choice(splits + diag_rules))
            elif pick == "single":
                chosen.append(rng.choice(gates + splits))
            elif pick == "odd":
                chosen.append(rng.choice(odd_rules + splits))
            elif pick == "proc":
                chosen.append(rng.choice(proc_rules))
            elif pick == "qual":
                chosen.append(rng.choice(qualifier_rules + nested_rules))
            else:
                chosen.append(rng.choice(nested_rules))
        chosen.append("TRUE" if rng.chance(0.95) else rng.choice(bulk))
        return chosen

    def entry(rule_set, kind, value, shape, errors=()):
        groups = rng.weighted([(70, 1), (22, 2), (7, 3), (1, 4)])
        root = rng.choice(roots)
        written = 0
        for g in range(groups):
            gate = "TRUE" if g == groups - 1 and rng.chance(0.9) else rng.weighted(
                [(50, rng.choice(gates)), (20, rng.choice(diag_rules)), (30, rng.choice(bulk))])
            if rng.chance(0.03):
                gate = "ANY"
            if g > 0 and rng.chance(0.3):
                root = rng.choice(roots)
            for position, rule_id in enumerate(outcome_rules(shape)):
                hrg = root + "ABCDZ"[min(position, 4)]
                label = ""
                if errors and rng.chance(0.012):
                    hrg, label = "UZ01Z", rng.choice(errors)
                elif rng.chance(0.05):
                    label = phrase(rng, 1)
                folder.trigger(rule_set, kind, value, rule_id, hrg, gate, label, phrase(rng, 2))
                written += 1
        return written

    trigger_rows = 0
    for code in rng.sample(icd, int(len(icd) * 0.6)):
        trigger_rows += entry("Core1", "ICD", code, "diag", ("UZ01", "UZ02", "UZ03", "UZ04", "UZ15"))
    core1_opcs = rng.sample(opcs, int(len(opcs) * 0.6))
    for code in core1_opcs:
        trigger_rows += entry("Core1", "OPCS", code, "proc", ("UZ05", "UZ06"))
    # Some procedure rows arrive under the trigger kind "Combination", which the loader files under "OPCS".
    for code in rng.sample(opcs, scaled(scale, 300, 5)):
        folder.trigger("Core1", "Combination", code, rng.choice(proc_rules), rng.choice(hrgs), "TRUE")
        trigger_rows += 1
    for code in rng.sample(icd, int(len(icd) * 0.45)):
        folder.trigger("PBC1", "ICD", code, "TRUE", "%02d%s" % (rng.between(1, 23), rng.choice("ABCDEFZ")), "TRUE")
        trigger_rows += 1
    # Trauma: a diagnosis of injury gives the trauma HRG, refined by the dominant trauma procedure.
    for code in rng.sample(trauma_icd, min(len(trauma_icd), scaled(scale, 700, 10))):
        folder.trigger("Core4", "ICD", code, "TRUE" if rng.chance(0.3) else "CCMT_MULTI", rng.choice(hrgs), "TRUE")
        trigger_rows += 1
    for code in trauma_procedures:
        folder.trigger("Core4", "OPCS", code, "TRUE", rng.choice(hrgs), "TRUE")
        trigger_rows += 1
    # Burns: the rules of key "0" give a label that the refinement table looks up.
    burn_labels = ["JB%02d" % i for i in range(1, 8)]
    folder.trigger("Core7", "Default", "0", "BURN_UNSPEC", "UZ01Z", "BURN_PRIMARY", "UZ15")
    for label in burn_labels:
        folder.trigger("Core7", "Default", "0", rng.choice(("BURN_MAJOR", "BURN_ANY", "TRUE")), label + "Z",
                       "BURN_PRIMARY", label)
        for position, rule_id in enumerate(("BURN_MAJOR", "BURN_ANY", "TRUE")):
            folder.trigger("Core3", "HRG6", label, rule_id, label + "ABZ"[position], "TRUE")
        trigger_rows += 4
    # Global exceptions, tried on every record.
    for rule_id, hrg in (("GX_NEONATE", "PB03Z"), ("GX_TRANSPLANT", "SA01Z"), ("GX_ODD", "UZ01Z"),
                         (rng.choice(bulk), "WD11Z"), ("NEVER", "WH99Z")):
        folder.trigger("Core5", "Default", "0", rule_id, hrg, "TRUE")
        trigger_rows += 1
    # Unbundling: chemotherapy, drugs, imaging, radiotherapy, rehabilitation, renal and assessment.
    unbundled_codes = {}
    for rule_set, chapter, count in (("Uassess", "X", 60), ("UChem1", "X", 150), ("UChem2", "X", 80),
                                     ("UDrugs", "X", 150), ("URad", "U", 250), ("URadiot1", "X", 80),
                                     ("URadiot2", "X", 80), ("Urehab", "U", 40), ("URenal", "X", 60)):
        pool = [c for c in opcs if c[0] == chapter] or opcs
        codes = rng.sample(pool, min(len(pool), scaled(scale, count, 3)))
        unbundled_codes[rule_set] = codes
        for code in codes:
            kind = "Combination" if rule_set == "URad" and rng.chance(0.2) else "OPCS"
            for _ in range(rng.choice((1, 1, 1, 2))):
                if rule_set in ("Uassess", "UChem1", "UDrugs", "URad") and rng.chance(0.04):
                    folder.trigger(rule_set, kind, code, "TRUE", "UZ01Z", "TRUE", rng.choice(("UZ05", "UZ06")))
                else:
                    rule_id = rng.choice(("TRUE", "TRUE", rng.choice(bulk), rng.choice(qualifier_rules)))
                    folder.trigger(rule_set, kind, code, rule_id, "%s%02d%s" % (rng.choice(("SB", "XD", "RD", "VC")),
                                                                                rng.between(1, 99), "Z"), "TRUE")
                trigger_rows += 1
    for specialty in rng.sample(specialties, 20):
        folder.trigger("UNPCC", "TRETSPEF", specialty, "TRUE", "VC%02dZ" % rng.between(40, 49), "TRUE")
        trigger_rows += 1
    for rule_set in ("USPC1", "USPC2"):
        for specialty in rng.sample(specialties, 6):
            folder.trigger(rule_set, "TRETSPEF", specialty, "TRUE", "SD0%dA" % rng.between(1, 9), "TRUE")
            folder.trigger(rule_set, "TRETSPEF", specialty, "TRUE", "UZ99", "G_CHILD")
            trigger_rows += 2
    folder.trigger("USPC3", "SPC", "SPC3", "SPC_NONE", "UZ99", "TRUE")
    folder.trigger("USPC3", "SPC", "SPC3", "TRUE", "SD01A", "TRUE")
    trigger_rows += 2
    # Best practice, keyed by the spell's HRG.
    for hrg in rng.sample(hrgs, scaled(scale, 600, 10)):
        for _ in range(rng.choice((1, 1, 2))):
            folder.trigger("ABP1", "HRG7", hrg, rng.choice(proc_rules + diag_rules + ["TRUE"]),
                           "BP%02d" % rng.between(1, 60), "TRUE")
            trigger_rows += 1
    # The other methods' tables.
    for specialty in specialties:
        folder.trigger("Core6", "MAINSPEF", specialty, "TRUE", "WF01%s" % rng.choice("ABCD"), "TRUE")
        trigger_rows += 1
    for investigation in fixed_lists["Invest"]:
        for treatment in fixed_lists["Treat"]:
            if rng.chance(0.7):
                folder.trigger("EM", "Combination", "I %s+T %s" % (investigation, treatment), "TRUE",
                               "VB%02dZ" % rng.between(1, 11), "TRUE")
                trigger_rows += 1
    for group in fixed_lists["AEPatGroup"]:
        folder.trigger("EM", "AEPatGroup", group, "EM_RESUSCITATED", "VB0%dZ" % rng.between(1, 4), "TRUE")
        trigger_rows += 1
    for unit in fixed_lists["ACC_CCUF"]:
        for organs in range(6, 0, -1):
            folder.trigger("ACC1", "ACC_CCUF", unit, "ACC_ORG%d" % organs, "XC0%dZ" % (7 - organs), "TRUE")
        folder.trigger("ACC1", "ACC_CCUF", unit, "TRUE", "XC07Z", "TRUE")
        trigger_rows += 7
    for code in fixed_lists["CCAC"]:
        folder.trigger("PCC1", "CCAC", code, "PCC_CARDIAC", "XB0%dZ" % rng.between(1, 7), "TRUE")
        folder.trigger("PCC1", "CCAC", code, "TRUE", "XB0%dZ" % rng.between(1, 7), "TRUE")
        folder.trigger("NCC1", "CCAC", code, "NCC_SCU", "XA0%dZ" % rng.between(1, 5), "TRUE")
        folder.trigger("NCC1", "CCAC", code, "TRUE", "XA0%dZ" % rng.between(1, 5), "TRUE", rng.choice(("", "", "UZ11")))
        trigger_rows += 4
    folder.trigger("PCC2", "HRG6", "XB06", "TRUE", "XB06Z", "TRUE")
    for modality in fixed_lists["RenalMod"]:
        folder.trigger("Renal", "RenalMod", modality, "REN_SATELLITE", "LD0%dA" % rng.between(1, 9), "TRUE")
        folder.trigger("Renal", "RenalMod", modality, "REN_LINE_ACCESS", "UZ14Z", "TRUE", "UZ14")
        folder.trigger("Renal", "RenalMod", modality, "TRUE", "LD0%dB" % rng.between(1, 9), "TRUE")
        trigger_rows += 3

    target_triggers = scaled(scale, 150000, 4000)
    while trigger_rows < target_triggers:
        code = rng.choice(opcs)
        trigger_rows += entry("Core2", "OPCS", code, "proc")

    # ---- combinations: a procedure and the site after it make one combined code.
    site_rules = []
    for i in range(scaled(scale, 30, 3)):
        rule_id = "COMB_SITE_%02d" % i
        folder.rule(rule_id, "NextDataItemInList", "Procedure", 1, 99, "", rng.choice(qualifier_lists))
        site_rules.append(rule_id)
        rule_id = "COMB_REL_%02d" % i
        folder.rule(rule_id, "RelDataItemInList", "Procedure", 1, 99, "", rng.choice(qualifier_lists))
        site_rules.append(rule_id)
    for code in rng.sample(opcs, scaled(scale, 500, 10)):
        for _ in range(rng.choice((1, 1, 2))):
            qualifier = rng.choice(site + approach)
            folder.combination(code, rng.choice(site_rules + ["TRUE"] if rng.chance(0.1) else site_rules),
                               "%s+%s" % (code, qualifier))

    # ---- code descriptions: every code's, then rows of an older HRG version up to the row count
    words = descriptions[1] if descriptions else 6
    for code in icd:
        folder.code("ICD10", "5", code, phrase(rng, words))
    for code in all_opcs:
        folder.code("OPCS4", "9.0", code, phrase(rng, words))
    for hrg in hrgs + errors_hrg:
        folder.code("HRG6", "", hrg, phrase(rng, words - 1))
    for specialty in specialties:
        folder.code("TRETSPEF", "", specialty, phrase(rng, max(1, words - 3)))
    rows = descriptions[0] if descriptions else scaled(scale, 80000, 2000)
    extra = rows - (len(icd) + len(all_opcs) + len(hrgs) + len(errors_hrg) + len(specialties))
    for i in range(max(0, extra)):
        folder.code("HRG4", "", "%s%02d%s" % (rng.choice(chapters), rng.between(1, 99), rng.choice("ABCDZ")),
                    phrase(rng, words - 1))
    folder.close()


def main():
    parser = argparse.ArgumentParser(description="Writes a synthetic reference folder in plaintext.")
    parser.add_argument("--scale", type=float, default=1.0, help="1 for reference data of real size")
    parser.add_argument("--seed", type=int, default=9058)
    parser.add_argument("--descriptions", type=int, nargs=2, metavar=("ROWS", "WORDS"),
                        help="a code-description file of ROWS rows of WORDS-word descriptions (by default"
                             " 80,000 rows at scale 1, of six words), the rest of the folder unchanged")
    parser.add_argument("out", help="the folder to write the six .csv files into")
    args = parser.parse_args()
    if args.descriptions and args.descriptions[1] < 2:
        parser.error("--descriptions: at least two words a description")
    generate(args.out, args.scale, args.seed, args.descriptions)


if __name__ == "__main__":
    main()
