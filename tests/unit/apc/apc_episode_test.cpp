// Preparation of the mode and the episode pipeline, on small in-memory tables.
#include <gtest/gtest.h>

#include <functional>

#include "modes/apc/apc_processor.h"
#include "unit/apc/apc_test_support.h"

namespace quorvel {
namespace {

using testing::AddApcTables;
using testing::Dump;
using testing::DumpErrors;
using testing::Episode;
using testing::TestDatabase;

// ---------------------------------------------------------------------------------------------
// Preparation

TEST(APCPrepareTest, EveryBindingIsRequired) {
  // What each case's database lacks (see TestDatabase::Without).
  const char* const kCases[] = {
      "Site",       "URenal", "UNPCC",     "USPC3", "Core7/Default/0", "Core3", "MTPH", "Core4/OPCS",
      "Core1/OPCS", "Core5",  "Core1/ICD", "PBC1",  "DiagHier",        "PNCO",  "ABP1",
  };
  {
    TestDatabase complete;
    AddApcTables(complete);
    APCProcessor apc;
    ASSERT_TRUE(apc.Prepare(complete.db));
    // The lists themselves are pinned by the golden schema; the input spell list, which the schema
    // does not show, stays empty.
    const IModeProcessor::FieldNames inputs = apc.GetInputEpisodeFields();
    const IModeProcessor::FieldNames spellOutputs = apc.GetOutputSpellFields();
    const IModeProcessor::FieldNames episodeOutputs = apc.GetOutputEpisodeFields();
    EXPECT_FALSE(inputs.empty() || spellOutputs.empty() || episodeOutputs.empty());
    EXPECT_TRUE(apc.GetInputSpellFields().empty());
    ASSERT_TRUE(apc.Prepare(complete.db)) << "a second preparation starts afresh";
    EXPECT_EQ(inputs, apc.GetInputEpisodeFields());
    EXPECT_EQ(spellOutputs, apc.GetOutputSpellFields());
    EXPECT_EQ(episodeOutputs, apc.GetOutputEpisodeFields());
  }
  for (const char* lacking : kCases) {
    TestDatabase data;
    AddApcTables(data, lacking);
    APCProcessor apc;
    EXPECT_FALSE(apc.Prepare(data.db)) << lacking;
    EXPECT_TRUE(apc.GetInputEpisodeFields().empty()) << lacking;
    EXPECT_TRUE(apc.GetOutputSpellFields().empty()) << lacking;
  }
}

TEST(APCPrepareTest, AModeThatFailedPreparationStillAnswersWithUngroupableSpells) {
  TestDatabase data;
  AddApcTables(data, "Approach");
  APCProcessor apc;
  ASSERT_FALSE(apc.Prepare(data.db));
  GroupingRecord record;
  testing::FillRecord(record, {Episode({"J189"})});
  EXPECT_TRUE(apc.Process(record));
  EXPECT_EQ("HRG=UZ01Z GroupingMethodFlag=U", Dump(record.episodes[0], {"HRG", "GroupingMethodFlag"}));
  EXPECT_FALSE(record.spell.valid);

  APCProcessor never;
  GroupingRecord other;
  testing::FillRecord(other, {Episode({"J189"}), Episode({"J189"})});
  EXPECT_TRUE(never.Process(other));
  EXPECT_EQ("HRG=UZ01Z GroupingMethodFlag=U PBC=PBC02U1", Dump(other.spell, {"HRG", "GroupingMethodFlag", "PBC"}));
  EXPECT_FALSE(other.episodes[0].valid);
}

// ---------------------------------------------------------------------------------------------
// Episode pipeline

class APCEpisodeTest : public ::testing::Test {
 protected:
  APCEpisodeTest() { AddApcTables(data); }

  // Prepares the mode on the data as it stands and groups one episode as a one-episode spell.
  FieldSet Group(FieldSet episode) {
    EXPECT_TRUE(apc.Prepare(data.db));
    GroupingRecord record;
    record.spell.SetField("Id", "S");
    record.episodes.push_back(std::move(episode));
    EXPECT_TRUE(apc.Process(record));
    return std::move(record.episodes[0]);
  }

  TestDatabase data;
  APCProcessor apc;
};

TEST_F(APCEpisodeTest, DurationsLeaveOutCriticalCareRehabilitationAndPalliativeDays) {
  struct Case {
    const char* name;
    testing::Fields fields;
    const char* expected;
  };
  const Case kCases[] = {
      {"critical care beyond the stay, ordinary admission",
       {{"EpiDur", "3"}, {"CRITICALCAREDAYS", "5"}},
       "EpiDur=0 EpiDurValue=3 ReportingEpiDur=1 EpiDurArray=[0,5,,0]"},
      {"critical care beyond the stay, day case",
       {{"EpiDur", "3"}, {"CRITICALCAREDAYS", "5"}, {"CLASSPAT", "2"}},
       "EpiDur=0 EpiDurValue=3 ReportingEpiDur=0 EpiDurArray=[0,5,,0]"},
      {"all three kinds of days",
       {{"EpiDur", "20"}, {"CRITICALCAREDAYS", "2"}, {"REHABILITATIONDAYS", "5"}, {"SPCDAYS", "3"}},
       "EpiDur=10 EpiDurValue=20 ReportingEpiDur=10 EpiDurArray=[10,2,5,3]"},
      {"invalid duration replaced before the arithmetic",
       {{"EpiDur", "abc"}},
       "EpiDur=0 EpiDurValue=0 ReportingEpiDur=1 EpiDurArray=[0,,,0]"},
  };
  for (const Case& c : kCases) {
    const FieldSet episode = Group(Episode({"J189"}, {}, c.fields));
    EXPECT_EQ(c.expected, Dump(episode, {"EpiDur", "EpiDurValue", "ReportingEpiDur", "EpiDurArray[]"})) << c.name;
  }
  // The validator marks the replaced duration.
  EXPECT_EQ("F", Group(Episode({"J189"}, {}, {{"EpiDur", "abc"}})).FieldText("EpiDurV"));
}

TEST_F(APCEpisodeTest, DurationsWithoutLeadingDigitsCountAsZero) {
  data.ValidationList("EpiDur", {"x5"});
  const FieldSet episode = Group(Episode({"J189"}, {}, {{"EpiDur", "x5"}, {"REHABILITATIONDAYS", "2"}}));
  EXPECT_EQ("EpiDur=0 EpiDurValue=x5", Dump(episode, {"EpiDur", "EpiDurValue"}));
}

TEST_F(APCEpisodeTest, DiagnosisCCLeavesOutRestatementsOfThePrimary) {
  struct Case {
    std::vector<std::string> diagnoses;
    const char* expected;
  };
  const Case kCases[] = {
      {{"S720", "S729", "S720", "S721"}, "DiagnosisCC=[S720,S721]"},
      {{"S72", "S72"}, "DiagnosisCC=[S72,S72]"},
      {{"S720", "S7290", "T729", "S72"}, "DiagnosisCC=[S720,T729,S72]"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.expected, Dump(Group(Episode(c.diagnoses)), {"DiagnosisCC[]"})) << c.diagnoses[1];
  }
}

TEST_F(APCEpisodeTest, InputChecksReportMissingIdentifierAndDiagnosisAndUpperCaseTheCodes) {
  data.List("ProcHier", {{"W371", 7}}).Trigger("Core1", "OPCS", "W371", "TRUE", "HN12C", "TRUE");

  FieldSet noId = Episode({"m161"}, {"w371", "z943"});
  noId.EraseField("Id");
  const FieldSet grouped = Group(std::move(noId));
  EXPECT_EQ("Id///is blank", DumpErrors(grouped));
  EXPECT_EQ("HRG=UZ01Z GroupingMethodFlag=U ProcHRG=HN12C Diagnosis=[M161] ProcedureOld=[W371,Z943]",
            Dump(grouped, {"HRG", "GroupingMethodFlag", "ProcHRG", "Diagnosis[]", "ProcedureOld[]"}));
  EXPECT_FALSE(grouped.valid);

  FieldSet noDiagnosis = Episode({""});
  const FieldSet blank = Group(std::move(noDiagnosis));
  EXPECT_EQ("Diagnosis//0/is blank", DumpErrors(blank));
  FieldSet absent = Episode({});
  absent.EraseListField("Diagnosis");
  EXPECT_EQ("Diagnosis//0/is blank", DumpErrors(Group(std::move(absent))));
}

TEST_F(APCEpisodeTest, SelectionTakesTheFirstCandidateUnlessOneIsAnError) {
  data.List("ProcHier", {{"P", 5}})
      .List("Chemo", {{"Z511", 1}})
      .Rule("Chemo", RuleKind::DataItemInList, "Diagnosis", "Chemo", 1, 1)
      .Trigger("Core1", "OPCS", "P", "TRUE", "HN12C", "TRUE")
      .Trigger("Core1", "ICD", "Z511", "TRUE", "SD01Z", "TRUE")
      .Trigger("Core1", "ICD", "J189", "TRUE", "DZ11C", "TRUE")
      .Trigger("Core1", "ICD", "R69X", "TRUE", "UZ02Z", "TRUE", "NOLABEL")
      .Trigger("Core5", "Default", "0", "Chemo", "SB97Z", "TRUE");
  struct Case {
    const char* name;
    std::vector<std::string> diagnoses;
    std::vector<std::string> procedures;
    const char* expected;
  };
  const Case kCases[] = {
      {"procedure over global exception", {"Z511"}, {"P"}, "HRG=HN12C GroupingMethodFlag=P"},
      {"global exception over diagnosis", {"Z511"}, {}, "HRG=SB97Z GroupingMethodFlag=G"},
      {"diagnosis alone", {"J189"}, {}, "HRG=DZ11C GroupingMethodFlag=D"},
      {"a candidate in chapter U spoils the others", {"R69X"}, {"P"}, "HRG=UZ01Z GroupingMethodFlag=U"},
      {"no candidate", {"J999"}, {}, "HRG=UZ01Z GroupingMethodFlag=U"},
  };
  for (const Case& c : kCases) {
    const FieldSet episode = Group(Episode(c.diagnoses, c.procedures));
    EXPECT_EQ(c.expected, Dump(episode, {"HRG", "GroupingMethodFlag"})) << c.name;
  }
}

TEST_F(APCEpisodeTest, AnInvalidProcedureMakesTheEpisodeUngroupable) {
  data.List("ProcHier", {{"W371", 7}})
      .Trigger("Core1", "OPCS", "W371", "TRUE", "HN12C", "TRUE")
      .Trigger("URenal", "OPCS", "X409", "TRUE", "UZ01Z", "TRUE");
  const FieldSet episode = Group(Episode({"M161"}, {"W371", "X409"}));
  EXPECT_TRUE(episode.errors.empty()) << "group B reports nothing";
  EXPECT_EQ("HRG=UZ01Z GroupingMethodFlag=U UnbundledHRG=[UZ01Z]",
            Dump(episode, {"HRG", "GroupingMethodFlag", "UnbundledHRG[]"}));
  EXPECT_FALSE(episode.valid);
}

TEST_F(APCEpisodeTest, ValidatorErrorsAndReplacements) {
  data.ValidationList("ICD", {"J189"});
  const FieldSet episode = Group(Episode({"J189", "Q999"}, {}, {{"Age", "200"}, {"SEX", ""}}));
  EXPECT_EQ("Age/200//is invalid; SEX///is blank; Diagnosis/Q999/1/is invalid", DumpErrors(episode));
  EXPECT_EQ("Age=0 HRG=UZ01Z", Dump(episode, {"Age", "HRG"}));
}

}  // namespace
}  // namespace quorvel
