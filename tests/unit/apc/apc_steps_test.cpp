// The grouping steps one at a time, on small in-memory tables.
#include <gtest/gtest.h>

#include "modes/apc/best_practice_step.h"
#include "modes/apc/burns_step.h"
#include "modes/apc/diagnosis_hrg_step.h"
#include "modes/apc/global_exception_step.h"
#include "modes/apc/pbc_step.h"
#include "modes/apc/trauma_step.h"
#include "rules/code_deletion_context.h"
#include "steps/palliative_care_step.h"
#include "steps/procedure_hrg_step.h"
#include "steps/unbundling_step.h"
#include "unit/apc/apc_test_support.h"

namespace quorvel {
namespace {

using testing::AddApcTables;
using testing::Dump;
using testing::DumpErrors;
using testing::TestDatabase;

// The shared steps bound as the modes bind them: two unbundling groups with a specialty table
// between them, or one group alone.
constexpr const char* kGroupA[] = {"Uassess", "UChem1", "UChem2", "UDrugs", "URad"};
constexpr const char* kGroupB[] = {"URadiot1", "URadiot2", "Urehab", "URenal"};
constexpr const char* kOneGroup[] = {"Uassess",  "UChem1",   "UChem2", "UDrugs", "URad",
                                     "URadiot1", "URadiot2", "Urehab", "URenal"};
constexpr UnbundlingStep::Tables kTwoGroups = {kGroupA, "UNPCC", kGroupB, "Urehab"};
constexpr UnbundlingStep::Tables kOneGroupAlone = {kOneGroup, nullptr, {}, "Urehab"};
constexpr ProcedureHrgStep::Tables kProcedureTables = {"Core1", "OPCS", "ProcHier"};

FieldSet Codes(std::vector<std::string> diagnoses, std::vector<std::string> procedures = {}) {
  FieldSet fieldSet;
  fieldSet.GetListField("Diagnosis").assign(diagnoses.begin(), diagnoses.end());
  fieldSet.GetListField("Procedure").assign(procedures.begin(), procedures.end());
  return fieldSet;
}

// The mode's tables less one (see TestDatabase::Without), with a rule context bound to them.
struct Lacking {
  explicit Lacking(const std::string& what) {
    AddApcTables(data, what);
    rules.Bind(data.db);
  }
  TestDatabase data;
  RuleContext rules;
};

class StepTest : public ::testing::Test {
 protected:
  StepTest() { AddApcTables(data); }
  const RuleContext& Rules() {
    if (!ruleContext.IsBound()) ruleContext.Bind(data.db);
    return ruleContext;
  }
  TestDatabase data;
  RuleContext ruleContext;
};

// ---------------------------------------------------------------------------------------------
// Procedure HRG

TEST_F(StepTest, ProcedureStepTakesTheHighestRankAndTheEarliestOfEqualRanks) {
  data.List("ProcHier", {{"A", 5}, {"B", 9}, {"C", 9}, {"N", -1}})
      .Trigger("Core1", "OPCS", "B", "TRUE", "HB01A", "TRUE")
      .Trigger("Core1", "OPCS", "N", "TRUE", "HN01A", "TRUE");
  ProcedureHrgStep step;
  ASSERT_TRUE(step.Bind(data.db, Rules(), kProcedureTables));

  FieldSet ranked = Codes({}, {"A", "B", "C"});
  step.Run(ranked);
  EXPECT_EQ("DGVP=B GateTriggerPos=1 GateTriggerField=Procedure ProcHRG=HB01A",
            Dump(ranked, {"DGVP", "GateTriggerPos", "GateTriggerField", "ProcHRG"}));

  // Negative ranks and codes outside the hierarchy never count.
  FieldSet unranked = Codes({}, {"N", "Q", ""});
  step.Run(unranked);
  EXPECT_EQ("DGVP=- ProcHRG=- GateTriggerField=-", Dump(unranked, {"DGVP", "ProcHRG", "GateTriggerField"}));
}

TEST_F(StepTest, ProcedureStepPassesOverTheDominantProcedureInItsRules) {
  // The rule asks for a second procedure of the list; the dominant one itself must not satisfy it.
  data.List("ProcHier", {{"P", 5}, {"Q", 1}})
      .List("Major", {{"P", 1}, {"Q", 1}})
      .Rule("SecondMajor", RuleKind::DataItemInList, "Procedure", "Major")
      .Trigger("Core1", "OPCS", "P", "SecondMajor", "HX01A", "TRUE")
      .Trigger("Core1", "OPCS", "P", "TRUE", "HX01B", "TRUE");
  ProcedureHrgStep step;
  ASSERT_TRUE(step.Bind(data.db, Rules(), kProcedureTables));
  FieldSet alone = Codes({}, {"P"});
  step.Run(alone);
  EXPECT_EQ("HX01B", alone.FieldText("ProcHRG"));
  FieldSet withSecond = Codes({}, {"P", "Q"});
  step.Run(withSecond);
  EXPECT_EQ("HX01A", withSecond.FieldText("ProcHRG"));
}

TEST_F(StepTest, ProcedureStepReportsOnlyTheInvalidProcedureLabels) {
  data.List("ProcHier", {{"P5", 1}, {"P6", 1}, {"PU", 1}})
      .Trigger("Core1", "OPCS", "P5", "TRUE", "UZ05Z", "TRUE", "UZ05")
      .Trigger("Core1", "OPCS", "P6", "TRUE", "HA01A", "TRUE", "UZ06")
      .Trigger("Core1", "OPCS", "PU", "TRUE", "UZ01Z", "TRUE", "UZ01");
  ProcedureHrgStep step;
  ASSERT_TRUE(step.Bind(data.db, Rules(), kProcedureTables));
  struct Case {
    const char* code;
    const char* procHrg;
    const char* errors;
  };
  const Case kCases[] = {
      {"P5", "UZ05Z", "Procedure/P5/1/UZ05 - Invalid procedure for Casemix grouping purposes"},
      {"P6", "HA01A", "Procedure/P6/1/UZ06 - Poorly coded procedure for Casemix grouping purposes"},
      {"PU", "UZ01Z", ""},
  };
  for (const Case& c : kCases) {
    FieldSet fieldSet = Codes({}, {"Z942", c.code});
    step.Run(fieldSet);
    EXPECT_EQ(c.procHrg, fieldSet.FieldText("ProcHRG")) << c.code;
    EXPECT_EQ(c.errors, DumpErrors(fieldSet)) << c.code;
  }
}

TEST_F(StepTest, ProcedureStepIsUnboundWithoutItsTables) {
  const Lacking lacking("ProcHier");
  ProcedureHrgStep step;
  EXPECT_FALSE(step.Bind(lacking.data.db, lacking.rules, kProcedureTables));
  FieldSet fieldSet = Codes({}, {"A"});
  step.Run(fieldSet);
  EXPECT_EQ(nullptr, fieldSet.FindField("GateTriggerField"));
}

// ---------------------------------------------------------------------------------------------
// Diagnosis HRG

TEST_F(StepTest, DiagnosisStepSetsTheTriggerAndKeepsAnEarlierCandidate) {
  data.Trigger("Core1", "ICD", "J189", "TRUE", "DZ11C", "TRUE");
  DiagnosisHrgStep step;
  ASSERT_TRUE(step.Bind(data.db, Rules()));

  FieldSet unknown = Codes({"Q999"});
  step.Run(unknown);
  EXPECT_EQ("DiagHRG=- GateTriggerField=Diagnosis GateTriggerPos=0",
            Dump(unknown, {"DiagHRG", "GateTriggerField", "GateTriggerPos"}));

  FieldSet known = Codes({"J189"});
  step.Run(known);
  EXPECT_EQ("DZ11C", known.FieldText("DiagHRG"));
  known.SetField("DiagHRG", "EARLIER");
  step.Run(known);
  EXPECT_EQ("EARLIER", known.FieldText("DiagHRG"));

  FieldSet none = Codes({});
  step.Run(none);
  EXPECT_EQ(nullptr, none.FindField("GateTriggerField"));
}

TEST_F(StepTest, DiagnosisStepReportsTheErrorItsLabelNames) {
  struct Case {
    const char* hrg;
    const char* label;
    const char* errors;
  };
  const Case kCases[] = {
      {"UZ01Z", "UZ01", "Diagnosis/D/0/UZ01 - Invalid Primary Diagnosis"},
      {"UZ02Z", "UZ02", "Diagnosis/D/0/UZ02 - Poorly Coded Primary Diagnosis"},
      {"UZ03Z", "UZ03", "Diagnosis/D/0/UZ03 - Diagnosis Conflicts with Age"},
      {"UZ04Z", "UZ04", "Diagnosis/D/0/UZ04 - Diagnosis Conflicts with Anatomical Site"},
      {"UZ15Z", "UZ15",
       "Diagnosis/D/0/UZ15 - Burns primary diagnosis code of unspecified body region or with no subsequent total "
       "body surface area(TBSA) code"},
      {"UZ01Z", "UZ011", ""},  // labels match as a whole
      {"AB01Z", "UZ01", ""},   // only outcomes in chapter U are errors
      {"UZ01Z", "UZ05", ""},   // a procedure label means nothing here
  };
  for (const Case& c : kCases) {
    TestDatabase one;
    AddApcTables(one);
    one.Trigger("Core1", "ICD", "D", "TRUE", c.hrg, "TRUE", c.label);
    RuleContext context;
    ASSERT_TRUE(context.Bind(one.db));
    DiagnosisHrgStep step;
    ASSERT_TRUE(step.Bind(one.db, context));
    FieldSet fieldSet = Codes({"D", "E"});
    step.Run(fieldSet);
    EXPECT_EQ(c.hrg, fieldSet.FieldText("DiagHRG")) << c.label;
    EXPECT_EQ(c.errors, DumpErrors(fieldSet)) << c.hrg << " " << c.label;
  }
}

// ---------------------------------------------------------------------------------------------
// Trauma

TEST_F(StepTest, TraumaStepRefinesTheDiagnosisOutcomeByTheDominantTraumaProcedure) {
  data.List("MTPH", {{"J691", 5}, {"W461", 5}, {"T013", 2}})
      .Trigger("Core4", "ICD", "S720", "TRUE", "VA02Z", "TRUE")
      .Trigger("Core4", "OPCS", "J691", "TRUE", "VA01Z", "TRUE");
  TraumaStep step;
  ASSERT_TRUE(step.Bind(data.db, Rules()));
  struct Case {
    const char* name;
    std::vector<std::string> diagnoses;
    std::vector<std::string> procedures;
    const char* expected;
  };
  const Case kCases[] = {
      {"no trauma procedure",
       {"S720"},
       {"X999"},
       "TraumaHRG=VA02Z DomTraumaProcedure=- GateTriggerField=Diagnosis GateTriggerPos=0"},
      {"earlier of equal ranks",
       {"S720"},
       {"T013", "J691", "W461"},
       "TraumaHRG=VA01Z DomTraumaProcedure=J691 GateTriggerField=Procedure GateTriggerPos=1"},
      {"procedure without an outcome",
       {"S720"},
       {"W461", "J691"},
       "TraumaHRG=VA02Z DomTraumaProcedure=W461 GateTriggerField=Procedure GateTriggerPos=0"},
      {"no trauma diagnosis",
       {"J189"},
       {"J691"},
       "TraumaHRG=- DomTraumaProcedure=- GateTriggerField=Diagnosis GateTriggerPos=0"},
  };
  for (const Case& c : kCases) {
    FieldSet fieldSet = Codes(c.diagnoses, c.procedures);
    step.Run(fieldSet);
    EXPECT_EQ(c.expected, Dump(fieldSet, {"TraumaHRG", "DomTraumaProcedure", "GateTriggerField", "GateTriggerPos"}))
        << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Burns

TEST_F(StepTest, BurnsStepRefinesByLabelAndReportsUnspecifiedBurns) {
  data.List("Unspecified", {{"T300", 1}})
      .List("Major", {{"T313", 1}})
      .Rule("Unspecified", RuleKind::DataItemInList, "Diagnosis", "Unspecified", 1, 1)
      .Rule("Major", RuleKind::DataItemInList, "Diagnosis", "Major", 2, 99)
      .Rule("IsT223", RuleKind::DataItemInList, "Diagnosis", "Unspecified", 1, 1)
      .Trigger("Core7", "Default", "0", "Unspecified", "UZ15Z", "TRUE", "UZ15")
      .Trigger("Core7", "Default", "0", "TRUE", "JB07Z", "TRUE", "JB07Z")
      .Trigger("Core3", "HRG6", "JB07Z", "Major", "JB07A", "TRUE");
  BurnsStep step;
  ASSERT_TRUE(step.Bind(data.db, Rules()));
  struct Case {
    std::vector<std::string> diagnoses;
    const char* burnHrg;
    const char* errors;
  };
  const Case kCases[] = {
      {{"T300"},
       "UZ15Z",
       "Diagnosis///UZ15 - Burns primary diagnosis code of unspecified body region or with no subsequent total body "
       "surface area(TBSA) code"},
      {{"T223", "T313"}, "JB07A", ""},
      {{"T223", "T311"}, "JB07Z", ""},  // the refinement finds no outcome: the first HRG stays
  };
  for (const Case& c : kCases) {
    FieldSet fieldSet = Codes(c.diagnoses);
    step.Run(fieldSet);
    EXPECT_EQ(c.burnHrg, fieldSet.FieldText("BurnHRG")) << c.diagnoses[0];
    EXPECT_EQ(c.errors, DumpErrors(fieldSet)) << c.diagnoses[0];
  }
}

TEST_F(StepTest, BurnsStepKeepsTheFirstHrgWhenTheLabelHasNoRefinement) {
  data.Trigger("Core7", "Default", "0", "TRUE", "JB08Z", "TRUE", "NOSUCH");
  BurnsStep step;
  ASSERT_TRUE(step.Bind(data.db, Rules()));
  FieldSet fieldSet = Codes({"T223"});
  step.Run(fieldSet);
  EXPECT_EQ("JB08Z", fieldSet.FieldText("BurnHRG"));
}

TEST_F(StepTest, BurnsAndGlobalExceptionNeedTheirKeyZero) {
  const Lacking burns("Core7/Default/0");
  const Lacking exception("Core5/Default/0");
  EXPECT_FALSE(BurnsStep().Bind(burns.data.db, burns.rules));
  EXPECT_FALSE(GlobalExceptionStep().Bind(exception.data.db, exception.rules));
}

// ---------------------------------------------------------------------------------------------
// Global exception

TEST_F(StepTest, GlobalExceptionInChapterUIsReportedAndStillStored) {
  data.Trigger("Core5", "Default", "0", "TRUE", "UZ01Z", "TRUE");
  GlobalExceptionStep step;
  ASSERT_TRUE(step.Bind(data.db, Rules()));
  FieldSet fieldSet = Codes({"Z511"});
  step.Run(fieldSet);
  EXPECT_EQ("UZ01Z", fieldSet.FieldText("ExceptHRG"));
  ASSERT_EQ(1u, fieldSet.errors.size());
  // A free-text error: the value is the message.
  EXPECT_EQ("EPISODE/Global exception grouped to chaper U//Global exception grouped to chaper U", DumpErrors(fieldSet));
  EXPECT_EQ(kMsgFreeText, fieldSet.errors[0].messageCode);
}

// ---------------------------------------------------------------------------------------------
// Programme budgeting category

TEST_F(StepTest, PbcStepFallsBackAndKeepsAnExistingCategory) {
  data.Trigger("PBC1", "ICD", "J189", "TRUE", "11B", "TRUE");
  PbcStep step;
  ASSERT_TRUE(step.Bind(data.db, Rules()));
  struct Case {
    const char* name;
    std::vector<std::string> diagnoses;
    const char* existing;
    const char* expected;
  };
  const Case kCases[] = {
      {"match", {"J189"}, nullptr, "PBC11B"},
      {"no entry", {"Q999"}, nullptr, "PBC02U1"},
      {"no diagnoses", {}, nullptr, "PBC02U1"},
      {"already set", {"J189"}, "PBC99X", "PBC99X"},
  };
  for (const Case& c : kCases) {
    FieldSet fieldSet = Codes(c.diagnoses);
    if (c.existing) fieldSet.SetField("PBC", c.existing);
    step.RunOnEpisode(fieldSet);
    EXPECT_EQ(c.expected, fieldSet.FieldText("PBC")) << c.name;
  }
  // The spell form reads "PDiag", not the diagnoses.
  FieldSet spell = Codes({"Q999"});
  spell.SetField("PDiag", "J189");
  step.RunOnSpell(spell);
  EXPECT_EQ("PBC11B", spell.FieldText("PBC"));
  FieldSet unbound;
  PbcStep().RunOnSpell(unbound);
  EXPECT_EQ("PDiag= PBC=PBC02U1", Dump(unbound, {"PDiag", "PBC"}));
}

// ---------------------------------------------------------------------------------------------
// Best practice

TEST_F(StepTest, BestPracticeIsKeyedOnTheHrg) {
  data.Trigger("ABP1", "HRG7", "HT12C", "TRUE", "BPT_HIPFRAC", "TRUE");
  BestPracticeStep step;
  ASSERT_TRUE(step.Bind(data.db, Rules()));
  FieldSet matched;
  matched.SetField("HRG", "HT12C");
  step.Run(matched);
  EXPECT_EQ("BP=[BPT_HIPFRAC] GateTriggerField=HRG7 GateTriggerPos=0",
            Dump(matched, {"BP[]", "GateTriggerField", "GateTriggerPos"}));
  FieldSet noHrg;
  step.Run(noHrg);
  EXPECT_EQ("BP=- GateTriggerField=-", Dump(noHrg, {"BP[]", "GateTriggerField"}));
}

// ---------------------------------------------------------------------------------------------
// Unbundling

class UnbundlingTest : public StepTest {
 protected:
  UnbundlingTest() {
    data.Trigger("UChem1", "OPCS", "X711", "TRUE", "SB01Z", "TRUE")
        .Trigger("URadiot1", "OPCS", "X711", "TRUE", "SC22Z", "TRUE")
        .Trigger("URadiot1", "OPCS", "X651", "TRUE", "SC22Z", "TRUE")
        .Trigger("Urehab", "OPCS", "U502", "TRUE", "VC04Z", "TRUE")
        .Trigger("UChem2", "OPCS", "X352+X711", "TRUE", "SB12Z", "TRUE")
        .Trigger("UChem1", "OPCS", "X715", "TRUE", "UZ01Z", "TRUE", "UZ05")
        .Trigger("UChem1", "OPCS", "X719", "TRUE", "UZ01Z", "TRUE", "UZ06")
        .Trigger("URenal", "OPCS", "X409", "TRUE", "UZ01Z", "TRUE", "UZ05")
        .Trigger("UNPCC", "TRETSPEF", "422", "TRUE", "XA03Z", "TRUE");
    deletion.Bind(data.db);
  }
  // Runs the two-group binding over procedures with the given fields.
  bool Run(FieldSet& fieldSet) {
    UnbundlingStep step;
    EXPECT_TRUE(step.Bind(data.db, Rules(), deletion, kTwoGroups));
    return step.Run(fieldSet);
  }
  CodeDeletionContext deletion;
};

TEST_F(UnbundlingTest, MatchesAreBlankedInOrderWithTheSpecialtyAfterTheFirstCode) {
  FieldSet fieldSet = Codes({}, {"H011", "X711", "Z942", "X651"});
  fieldSet.SetField("TRETSPEF", "422");
  EXPECT_TRUE(Run(fieldSet));
  // X711 matched group A and was blanked with its site code, so group B never saw it.
  EXPECT_EQ("UnbundledHRG=[XA03Z,SB01Z,SC22Z] Procedure=[H011,,,] GateTriggerField=Procedure GateTriggerPos=3",
            Dump(fieldSet, {"UnbundledHRG[]", "Procedure[]", "GateTriggerField", "GateTriggerPos"}));
}

TEST_F(UnbundlingTest, RehabilitationCarriesItsDays) {
  struct Case {
    const char* days;  // nullptr: absent
    const char* expected;
  };
  const Case kCases[] = {{nullptr, "VC04Z*1"}, {"", "VC04Z*1"}, {"0", "VC04Z*1"}, {"12", "VC04Z*12"}};
  for (const Case& c : kCases) {
    FieldSet fieldSet = Codes({}, {"U502"});
    if (c.days) fieldSet.SetField("REHABILITATIONDAYS", c.days);
    EXPECT_TRUE(Run(fieldSet));
    EXPECT_EQ((FieldSet::List{c.expected}), fieldSet.GetListField("UnbundledHRG")) << (c.days ? c.days : "absent");
  }
}

TEST_F(UnbundlingTest, WithoutProceduresTheSpecialtyIsStillLookedUpOnce) {
  FieldSet absent;
  absent.SetField("TRETSPEF", "422");
  EXPECT_TRUE(Run(absent));
  EXPECT_EQ("UnbundledHRG=[XA03Z] Procedure=[]", Dump(absent, {"UnbundledHRG[]", "Procedure[]"}));
  FieldSet blanks = Codes({}, {"", ""});
  blanks.SetField("TRETSPEF", "422");
  EXPECT_TRUE(Run(blanks));
  EXPECT_EQ((FieldSet::List{"XA03Z"}), blanks.GetListField("UnbundledHRG"));
}

TEST_F(UnbundlingTest, CombinedCodesAreKeptBesideTheReceivedOnes) {
  FieldSet fieldSet = Codes({}, {"X352+X711"});
  fieldSet.GetListField("ProcedureOld") = {"X352", "X711"};
  EXPECT_TRUE(Run(fieldSet));
  EXPECT_EQ("ProcedureOld=[X352,X711,X352+X711] UnbundledHRG=[SB12Z]",
            Dump(fieldSet, {"ProcedureOld[]", "UnbundledHRG[]"}));
}

TEST_F(UnbundlingTest, InvalidProceduresFailTheStepButOnlyGroupAReports) {
  FieldSet fieldSet = Codes({}, {"X715", "X719", "X409", "X651"});
  EXPECT_FALSE(Run(fieldSet));
  EXPECT_EQ("UnbundledHRG=[UZ01Z,UZ01Z,UZ01Z,SC22Z]", Dump(fieldSet, {"UnbundledHRG[]"}));
  EXPECT_EQ(
      "Procedure/X715/0/UZ05 - Invalid procedure for Casemix grouping purposes; "
      "Procedure/X719/1/UZ06 - Poorly coded procedure for Casemix grouping purposes",
      DumpErrors(fieldSet));

  data.Trigger("UNPCC", "TRETSPEF", "300", "TRUE", "UZ01Z", "TRUE", "UZ05");
  FieldSet specialty;
  specialty.SetField("TRETSPEF", "300");
  EXPECT_FALSE(Run(specialty));
  EXPECT_TRUE(specialty.errors.empty());
}

TEST_F(UnbundlingTest, OneGroupWithoutSpecialtyReportsEveryInvalidProcedure) {
  UnbundlingStep step;
  ASSERT_TRUE(step.Bind(data.db, Rules(), deletion, kOneGroupAlone));
  FieldSet fieldSet = Codes({}, {"X409", "X651"});
  fieldSet.SetField("TRETSPEF", "422");
  EXPECT_FALSE(step.Run(fieldSet));
  EXPECT_EQ("UnbundledHRG=[UZ01Z,SC22Z]", Dump(fieldSet, {"UnbundledHRG[]"}));
  EXPECT_EQ("Procedure/X409/0/UZ05 - Invalid procedure for Casemix grouping purposes", DumpErrors(fieldSet));

  FieldSet empty;
  EXPECT_TRUE(step.Run(empty));
  EXPECT_EQ("UnbundledHRG=[] GateTriggerField=-", Dump(empty, {"UnbundledHRG[]", "GateTriggerField"}));
}

TEST_F(UnbundlingTest, AMissingTableLeavesTheStepUnbound) {
  const Lacking lacking("URenal");
  CodeDeletionContext lackingDeletion;
  lackingDeletion.Bind(lacking.data.db);
  UnbundlingStep step;
  EXPECT_FALSE(step.Bind(lacking.data.db, lacking.rules, lackingDeletion, kTwoGroups));
  FieldSet fieldSet = Codes({}, {"X651"});
  EXPECT_FALSE(step.Run(fieldSet));
  EXPECT_EQ(nullptr, fieldSet.FindListField("UnbundledHRG"));
}

// ---------------------------------------------------------------------------------------------
// Specialist palliative care

TEST_F(StepTest, PalliativeCareBySpecialtyOrByTheFallbackKey) {
  data.List("NoDays", {{"", 1}, {"0", 1}})
      .Rule("NoDays", RuleKind::DataItemInList, "SPCDAYS", "NoDays", 1, 1)
      .Trigger("USPC1", "TRETSPEF", "315", "TRUE", "SD01A", "TRUE")
      .Trigger("USPC1", "TRETSPEF", "300", "TRUE", "UZ99", "TRUE")
      .Trigger("USPC3", "SPC", "SPC3", "NoDays", "UZ99", "TRUE")
      .Trigger("USPC3", "SPC", "SPC3", "TRUE", "SD04A", "TRUE");
  PalliativeCareStep step;
  ASSERT_TRUE(step.Bind(data.db, Rules(), "USPC1", "USPC3"));
  struct Case {
    const char* specialty;
    const char* days;
    const char* expected;
  };
  const Case kCases[] = {
      {"315", "", "UnbundledHRG=[SD01A*1]"},  {"315", "5", "UnbundledHRG=[SD01A*5]"},
      {"300", "5", "UnbundledHRG=-"},  // "UZ99" from the specialty table: the fallback is not asked
      {"320", "4", "UnbundledHRG=[SD04A*4]"}, {"320", "0", "UnbundledHRG=-"},
  };
  for (const Case& c : kCases) {
    FieldSet fieldSet;
    fieldSet.SetField("TRETSPEF", c.specialty);
    fieldSet.SetField("SPCDAYS", c.days);
    step.Run(fieldSet);
    EXPECT_EQ(c.expected, Dump(fieldSet, {"UnbundledHRG[]"})) << c.specialty << " " << c.days;
  }

  // Without a fallback, a specialty without an outcome unbundles nothing; the table must exist.
  EXPECT_FALSE(PalliativeCareStep().Bind(data.db, Rules(), "USPC2", nullptr));
  data.Trigger("USPC2", "TRETSPEF", "315", "TRUE", "SD02A", "TRUE");
  PalliativeCareStep alone;
  ASSERT_TRUE(alone.Bind(data.db, Rules(), "USPC2", nullptr));
  FieldSet other;
  other.SetField("TRETSPEF", "320");
  other.SetField("SPCDAYS", "4");
  alone.Run(other);
  EXPECT_EQ(nullptr, other.FindListField("UnbundledHRG"));
}

}  // namespace
}  // namespace quorvel
