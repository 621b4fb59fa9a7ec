// The spell: one episode standing for the spell, or several assembled around a chosen one.
#include <gtest/gtest.h>

#include "modes/apc/apc_processor.h"
#include "unit/apc/apc_test_support.h"

namespace quorvel {
namespace {

using testing::AddApcTables;
using testing::Dump;
using testing::DumpErrors;
using testing::Episode;
using testing::FillRecord;
using testing::TestDatabase;

class APCSpellTest : public ::testing::Test {
 protected:
  APCSpellTest() {
    AddApcTables(data);
    data.List("ProcHier", {{"A", 1}, {"B", 2}, {"C", 1}, {"D", 1}, {"P2", 2}, {"P5", 5}, {"W371", 7}})
        .List("DiagHier", {{"I210", 9}, {"J189", 6}, {"R074", 1}})
        .List("PNCO", {{"R074", 1}})
        .List("Imaging", {{"U051", 1}})
        .Rule("Imaged", RuleKind::DataItemInList, "Procedure", "Imaging")
        .Trigger("Core1", "OPCS", "P5", "TRUE", "HP05Z", "TRUE")
        .Trigger("Core1", "OPCS", "W371", "TRUE", "HN12C", "TRUE")
        .Trigger("Core1", "ICD", "I210", "TRUE", "EB10C", "TRUE")
        .Trigger("Core1", "ICD", "J189", "TRUE", "DZ11C", "TRUE")
        .Trigger("Core1", "ICD", "R074", "TRUE", "EB12C", "TRUE")
        .Trigger("Core1", "ICD", "W19X", "TRUE", "UZ01Z", "TRUE", "UZ01")
        .Trigger("Core4", "ICD", "S720", "TRUE", "VA02Z", "TRUE")
        .Trigger("URad", "OPCS", "U051", "TRUE", "RD20A", "TRUE")
        .Trigger("ABP1", "HRG7", "HN12C", "Imaged", "BPT_IMAGED", "TRUE")
        .Trigger("PBC1", "ICD", "J189", "TRUE", "11B", "TRUE");
  }

  // Prepares on the data as it stands and groups the episodes (Ids "1", "2", ...).
  void Group(std::vector<FieldSet> episodes) {
    ASSERT_TRUE(apc.Prepare(data.db));
    FillRecord(record, std::move(episodes));
    ASSERT_TRUE(apc.Process(record));
  }
  std::string ReportFlags() const {
    std::string flags;
    for (const FieldSet& episode : record.episodes) flags += episode.FieldText("SpellReportFlag");
    return flags;
  }

  TestDatabase data;
  APCProcessor apc;
  GroupingRecord record;
};

TEST_F(APCSpellTest, AProcedureOfRankThreeChoosesItsEpisodeOverDiagnoses) {
  Group({Episode({"I210"}, {"P2"}), Episode({"J189", "E119"}, {"P5"})});
  EXPECT_EQ("01", ReportFlags());
  EXPECT_EQ(
      "Diagnosis=[J189,E119,I210] PDiag=J189 SDiag=E119 DGVP=P5 HRG=HP05Z GroupingMethodFlag=P EpiCount=2 PBC=PBC11B",
      Dump(record.spell, {"Diagnosis[]", "PDiag", "SDiag", "DGVP", "HRG", "GroupingMethodFlag", "EpiCount", "PBC"}));
  EXPECT_TRUE(record.spell.valid);
  EXPECT_EQ(&record.spell, &record.SpellOutput());
}

TEST_F(APCSpellTest, LowRankedProceduresLeaveTheChoiceToTheDiagnoses) {
  struct Case {
    const char* name;
    std::vector<std::string> first;
    std::vector<std::string> second;
    const char* flags;
    const char* diagnoses;
  };
  const Case kCases[] = {
      {"higher diagnosis later", {"J189"}, {"I210"}, "01", "Diagnosis=[I210,J189]"},
      {"equal ranks: the earlier", {"J189", "R074"}, {"J189"}, "10", "Diagnosis=[J189,,]"},
      {"no ranked diagnosis: the first", {"Q001"}, {"Q002"}, "10", "Diagnosis=[Q001,Q002]"},
  };
  for (const Case& c : kCases) {
    APCProcessor mode;
    ASSERT_TRUE(mode.Prepare(data.db));
    GroupingRecord spell;
    FillRecord(spell, {Episode(c.first, {"P2"}), Episode(c.second, {"A"})});
    ASSERT_TRUE(mode.Process(spell));
    std::string flags;
    for (const FieldSet& episode : spell.episodes) flags += episode.FieldText("SpellReportFlag");
    EXPECT_EQ(c.flags, flags) << c.name;
    EXPECT_EQ(c.diagnoses, Dump(spell.spell, {"Diagnosis[]"})) << c.name;
  }
}

TEST_F(APCSpellTest, AFirstEpisodeWithATraumaCandidateIsChosenAndTheSpellRerunsTrauma) {
  Group({Episode({"S720"}), Episode({"I210"}, {"P5"})});
  EXPECT_EQ("10", ReportFlags());
  EXPECT_EQ("PDiag=S720 TraumaHRG=VA02Z HRG=VA02Z GroupingMethodFlag=M",
            Dump(record.spell, {"PDiag", "TraumaHRG", "HRG", "GroupingMethodFlag"}));
}

TEST_F(APCSpellTest, ProceduresAreAssembledWithOneBlankPerRunAndEpisodeSeparators) {
  Group({Episode({"J189"}, {"A", "", "B", "", ""}), Episode({"J189"}, {"C", "D"})});
  EXPECT_EQ("Procedure=[A,,B,|,C,D] ProcedureOld=[A,,B,,,C,D]", Dump(record.spell, {"Procedure[]", "ProcedureOld[]"}));
  const std::vector<FieldSet*> expected = {&record.episodes[0], &record.episodes[0], &record.episodes[0],
                                           &record.episodes[0], &record.episodes[1], &record.episodes[1]};
  EXPECT_EQ(expected, std::vector<FieldSet*>(record.procedureOrigins.begin(), record.procedureOrigins.end()));
}

TEST_F(APCSpellTest, ASpellLevelProcedureHasNoOriginAndChoosesNoEpisode) {
  ASSERT_TRUE(apc.Prepare(data.db));
  record.spell.GetListField("Procedure") = {"P5"};
  FillRecord(record, {Episode({"J189"}), Episode({"I210"})});
  ASSERT_TRUE(apc.Process(record));
  EXPECT_EQ("01", ReportFlags()) << "the diagnoses choose, not the request's own procedure";
  EXPECT_EQ("Procedure=[P5,|] DGVP=P5 PDiag=I210", Dump(record.spell, {"Procedure[]", "DGVP", "PDiag"}));
  ASSERT_EQ(2u, record.procedureOrigins.size());
  EXPECT_EQ(nullptr, record.procedureOrigins[0]);
  EXPECT_EQ(&record.episodes[0], record.procedureOrigins[1]);
}

TEST_F(APCSpellTest, RepeatsOfThePrimaryAndStandInCodesAreBlankedInPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> first;
    std::vector<std::string> second;
    const char* expected;
  };
  const Case kCases[] = {
      {"an episode without a stand-in code",
       {"J189", "R074", "I10X"},
       {"J189", "I10X"},
       "Diagnosis=[J189,,I10X,,I10X]"},
      {"every episode has one", {"J189", "R074"}, {"R074", "J189"}, "Diagnosis=[J189,R074,R074,]"},
  };
  for (const Case& c : kCases) {
    APCProcessor mode;
    ASSERT_TRUE(mode.Prepare(data.db));
    GroupingRecord spell;
    FillRecord(spell, {Episode(c.first), Episode(c.second)});
    ASSERT_TRUE(mode.Process(spell));
    EXPECT_EQ(c.expected, Dump(spell.spell, {"Diagnosis[]"})) << c.name;
  }
}

TEST_F(APCSpellTest, SpellFieldsComeFromTheFirstTheChosenAndTheLastEpisode) {
  Group({Episode({"J189"}, {}, {{"EpiDur", "5"}, {"CRITICALCAREDAYS", "2"}, {"ADMIMETH", "21"}, {"Age", "70"}}),
         Episode({"I210"}, {}, {{"EpiDur", "4"}, {"ADMIMETH", "22"}, {"TRETSPEF", "320"}, {"Age", "71"}}),
         Episode({"J189"}, {}, {{"EpiDur", "1"}, {"DISMETH", "4"}, {"DISDEST", "79"}, {"Age", "71"}})});
  EXPECT_EQ(
      "EpiCount=3 EpiDur=8 SpellEpiDurValue=10 CRITICALCAREDAYS=2 SpellReportingEpiDur=8 ADMIMETH=21 PSSAge=70 "
      "Age=71 TRETSPEF=320 DISMETH=4 DISDEST=79 AgeType=Adult AdmiType=NON AdmiTypeNE=EMR",
      Dump(record.spell,
           {"EpiCount", "EpiDur", "SpellEpiDurValue", "CRITICALCAREDAYS", "SpellReportingEpiDur", "ADMIMETH", "PSSAge",
            "Age", "TRETSPEF", "DISMETH", "DISDEST", "AgeType", "AdmiType", "AdmiTypeNE"}));
  // ADMIMETH differs between episodes, so the spell is not valid.
  EXPECT_EQ("ADMIMETH///is inconsistent in spell", DumpErrors(record.spell));
  EXPECT_EQ("HRG=UZ01Z GroupingMethodFlag=U", Dump(record.spell, {"HRG", "GroupingMethodFlag"}));
}

TEST_F(APCSpellTest, ASameDayOrdinaryAdmissionReportsOneDay) {
  Group({Episode({"J189"}, {}, {{"EpiDur", "0"}}), Episode({"J189"}, {}, {{"EpiDur", "0"}})});
  EXPECT_EQ("EpiDur=0 SpellReportingEpiDur=1", Dump(record.spell, {"EpiDur", "SpellReportingEpiDur"}));
}

TEST_F(APCSpellTest, DerivedPatientFields) {
  data.ValidationList("Age", {"abc", "99999999999"});
  struct Case {
    const char* age;
    const char* method;
    const char* patientClass;
    const char* expected;
  };
  const Case kCases[] = {
      {"18", "11", "1", "AgeType=Child AdmiType=ELE AdmiTypeNE="},
      {"19", "11", "2", "AgeType=Adult AdmiType=DAY AdmiTypeNE="},
      {"abc", "12", "3", "AgeType= AdmiType=REG AdmiTypeNE="},
      {"99999999999", "11", "4", "AgeType= AdmiType=REG AdmiTypeNE="},
      {"40", "21", "1", "AgeType=Adult AdmiType=NON AdmiTypeNE=EMR"},
      {"40", "21", "2", "AgeType=Adult AdmiType=NON AdmiTypeNE="},
      {"40", "11", "9", "AgeType=Adult AdmiType=- AdmiTypeNE="},
  };
  data.ValidationList("CLASSPAT", {"9"});
  for (const Case& c : kCases) {
    APCProcessor mode;
    ASSERT_TRUE(mode.Prepare(data.db));
    GroupingRecord spell;
    FillRecord(spell, {Episode({"J189"}, {}, {{"Age", c.age}, {"ADMIMETH", c.method}, {"CLASSPAT", c.patientClass}})});
    ASSERT_TRUE(mode.Process(spell));
    EXPECT_EQ(c.expected, Dump(spell.episodes[0], {"AgeType", "AdmiType", "AdmiTypeNE"}))
        << c.age << " " << c.method << " " << c.patientClass;
  }
}

TEST_F(APCSpellTest, OneEpisodeSpellTakesBestPracticeFromTheEpisodeBeforeTheSpellChecks) {
  ASSERT_TRUE(apc.Prepare(data.db));
  FieldSet episode = Episode({"M161"}, {"W371", "U051"});
  episode.GetListField("SSC") = {"SSC1"};
  record.episodes.push_back(std::move(episode));  // the spell has no "Id": its checks fail
  ASSERT_TRUE(apc.Process(record));
  const FieldSet& spell = record.SpellOutput();
  EXPECT_EQ(&record.episodes[0], &spell);
  EXPECT_EQ(
      "HRG=UZ01Z GroupingMethodFlag=U BP=[BPT_IMAGED] SpellSSC=[SSC1] Procedure=[W371,] SpellReportFlag=1 EpiCount=1 "
      "CRITICALCAREDAYS=0 PDiag=M161 SDiag=- PSSCLASSPAT=1 PSSAge=40 SpellReportingEpiDur=3 SpellEpiDurValue=3",
      Dump(spell, {"HRG", "GroupingMethodFlag", "BP[]", "SpellSSC[]", "Procedure[]", "SpellReportFlag", "EpiCount",
                   "CRITICALCAREDAYS", "PDiag", "SDiag", "PSSCLASSPAT", "PSSAge", "SpellReportingEpiDur",
                   "SpellEpiDurValue"}));
  EXPECT_EQ("Id///is blank", DumpErrors(record.spell));
  EXPECT_EQ(kSectionSpell, record.spell.errors[0].section);
  EXPECT_FALSE(record.spell.valid);
  EXPECT_FALSE(record.episodes[0].valid);
}

TEST_F(APCSpellTest, SeveralEpisodeSpellTakesBestPracticeFromTheReceivedProcedures) {
  Group({Episode({"M161"}, {"W371", "U051"}), Episode({"M161"})});
  EXPECT_EQ("HRG=HN12C BP=[BPT_IMAGED] SpellSSC=[] Procedure=[W371,|]",
            Dump(record.spell, {"HRG", "BP[]", "SpellSSC[]", "Procedure[]"}));
  EXPECT_EQ("UnbundledHRG=[RD20A]", Dump(record.spell, {"UnbundledHRG[]"}));
  EXPECT_TRUE(record.spell.valid);
}

TEST_F(APCSpellTest, ASpellWithoutEpisodes) {
  Group({});
  EXPECT_EQ("///Spell exceeds 87 episodes; SPELL/Zero episode spell//Zero episode spell", DumpErrors(record.spell));
  EXPECT_EQ("EpiCount=0 HRG=UZ01Z GroupingMethodFlag=U PBC=PBC02U1",
            Dump(record.spell, {"EpiCount", "HRG", "GroupingMethodFlag", "PBC"}));
  EXPECT_FALSE(record.spell.valid);
}

TEST_F(APCSpellTest, ThePrimaryCodingErrorsStayWithTheEpisodes) {
  data.List("Fall", {{"W19X", 1}})
      .Rule("Fall", RuleKind::DataItemInList, "Diagnosis", "Fall", 1, 1)
      .Trigger("Core5", "Default", "0", "Fall", "UZ01Z", "TRUE");
  Group({Episode({"W19X"}), Episode({"W19X"})});
  // The spell's own diagnosis error is dropped; its global exception error is not.
  EXPECT_EQ("EPISODE/Global exception grouped to chaper U//Global exception grouped to chaper U",
            DumpErrors(record.spell));
  for (const FieldSet& episode : record.episodes) {
    EXPECT_EQ(
        "EPISODE/Global exception grouped to chaper U//Global exception grouped to chaper U; "
        "Diagnosis/W19X/0/UZ01 - Invalid Primary Diagnosis",
        DumpErrors(episode));
  }
  EXPECT_EQ("HRG=UZ01Z", Dump(record.spell, {"HRG"}));
}

}  // namespace
}  // namespace quorvel
