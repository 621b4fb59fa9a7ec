#include "modes/nac/nac_processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "record/grouping_record.h"
#include "support/field_set_text.h"
#include "support/test_database.h"

namespace quorvel {
namespace {

using testing::ErrorsText;
using testing::FieldSetText;
using testing::ParseFieldSet;
using testing::TestDatabase;

// A small non-admitted data set:
// - "S062" has a procedure HRG; "H251" is ranked highest but has none.
// - Assessment codes: "X621" has an HRG only outside dominant-procedure mode; "X624" has one when a
//   site code follows it; "X629" has none; "X622" and "X623" are team assessments.
// - Treatment specialty "501" is a global exception; "315" earns a palliative care HRG.
// - Main specialty "330" has an alternative HRG by attendance type; "501" has "UZ01Z".
// - Unbundling: "U051" imaging, "U502" rehabilitation, "X701" followed by "X721" combines into the
//   chemotherapy code "X701+X721"; "X999" is an invalid procedure ("UZ05"), "X404" fails without
//   a label.
// without: a list or table to leave out (see TestDatabase::Without), or "".
void NacData(TestDatabase& data, const std::string& without = "") {
  data.Without(without);
  data.Related({"Y751"}, {"Z942"})
      .ValidationList("Age", {"45"})
      .ValidationList("SEX", {"1", "2"})
      .ValidationList("MAINSPEF", {"330", "501"})
      .ValidationList("TRETSPEF", {"315", "330", "501"})
      .ValidationList("FIRSTATT", {"1", "2", "3", "4"})
      .ValidationList("OPCS", {"S062", "H251", "X621", "X622", "X623", "X624", "X629", "U051", "U502", "X701", "X721",
                               "X999", "X404", "Z942"})
      .List("ProcHier", {{"S062", 5}, {"H251", 9}, {"X621", 1}, {"X622", 1}, {"X623", 1}, {"X624", 2}, {"X629", 1}})
      .List("X621", {{"X621", 0}})
      .List("ChemoDelivery", {{"X721", 0}})
      .List("FirstAttendance", {{"1", 0}, {"3", 0}})
      .List("Attendance", {{"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}})
      .List("Antenatal", {{"501", 0}})
      .Rule("TRUE", RuleKind::True)
      .Rule("X621_LISTED", RuleKind::DataItemInList, "Procedure", "X621")
      .Rule("SITE_NEXT", RuleKind::NextDataItemInList, "Procedure", "Site")
      .Rule("CHEMO_NEXT", RuleKind::NextDataItemInList, "Procedure", "ChemoDelivery")
      .Rule("FIRST", RuleKind::DataItemInList, "FIRSTATT", "FirstAttendance")
      .Rule("ATTENDANCE", RuleKind::DataItemInList, "FIRSTATT", "Attendance")
      .Rule("ANTENATAL", RuleKind::DataItemInList, "TRETSPEF", "Antenatal")
      .Combination("X701", "CHEMO_NEXT", "X701+X721")
      .Trigger("Uassess", "OPCS", "X999", "TRUE", "UZ01Z", "TRUE", "UZ05")
      .Trigger("UChem1", "OPCS", "X701+X721", "TRUE", "SB01Z", "TRUE")
      .Trigger("URad", "OPCS", "U051", "TRUE", "RD20A", "TRUE")
      .Trigger("Urehab", "OPCS", "U502", "TRUE", "VC40Z", "TRUE")
      .Trigger("URenal", "OPCS", "X404", "TRUE", "UZ01Z", "TRUE")
      .Trigger("USPC2", "TRETSPEF", "315", "TRUE", "SD04A", "TRUE")
      .Trigger("Core1", "OPCS", "S062", "TRUE", "JC42C", "TRUE")
      .Trigger("Core1", "OPCS", "X621", "X621_LISTED", "VC04Z", "TRUE")
      .Trigger("Core1", "OPCS", "X624", "SITE_NEXT", "CA37A", "TRUE")
      .Trigger("Core5", "Default", "0", "ANTENATAL", "NZ16Z", "ATTENDANCE")
      .Trigger("Core6", "MAINSPEF", "330", "FIRST", "WF01B", "TRUE")
      .Trigger("Core6", "MAINSPEF", "330", "TRUE", "WF01A", "TRUE")
      .Trigger("Core6", "MAINSPEF", "501", "TRUE", "UZ01Z", "TRUE");
  for (const char* ruleSet : {"UChem2", "UDrugs", "URadiot1", "URadiot2"}) data.Table(ruleSet, "OPCS");
}

constexpr const char* kConsultation = "Id=1;Age=45;SEX=2;MAINSPEF=330;TRETSPEF=330;";

// The fields a consultation's grouping is judged by.
std::string Outcome(const FieldSet& episode) {
  FieldSet shown;
  for (const char* name : {"HRG", "GroupingMethodFlag", "ALT_HRG", "DGVP"}) {
    if (const Text* value = episode.FindField(name)) shown.SetField(name, *value);
  }
  for (const char* name : {"Procedure", "ProcedureOld", "UnbundledHRG"}) {
    if (const FieldSet::List* list = episode.FindListField(name)) shown.GetListField(name) = *list;
  }
  return FieldSetText(shown);
}

class NACProcessorTest : public ::testing::Test {
 protected:
  // Groups one episode; the record's validity goes to recordValid.
  FieldSet Group(const std::string& episodeText) {
    GroupingRecord record;
    record.episodes.push_back(ParseFieldSet(episodeText));
    EXPECT_TRUE(mode.Process(record)) << episodeText;
    recordValid = record.spell.valid;
    return record.episodes.front();
  }

  NACProcessorTest() { NacData(data); }

  TestDatabase data;
  NACProcessor mode;
  bool recordValid = false;
};

TEST_F(NACProcessorTest, GroupsConsultations) {
  ASSERT_TRUE(mode.Prepare(data.db));
  struct Case {
    const char* name;
    const char* input;  // after kConsultation
    const char* expected;
  };
  const Case cases[] = {
      {"procedure HRG, alternative by main specialty; received ProcedureOld replaced",
       "FIRSTATT=1;Procedure=[S062];ProcedureOld=[H251]",
       "ALT_HRG=WF01B;DGVP=S062;GroupingMethodFlag=P;HRG=JC42C;"
       "Procedure=[S062];ProcedureOld=[S062];UnbundledHRG=[]"},
      {"procedure HRG wins over a team assessment", "FIRSTATT=2;Procedure=[X623,S062]",
       "ALT_HRG=WF01A;DGVP=S062;GroupingMethodFlag=P;HRG=JC42C;"
       "Procedure=[X623,S062];ProcedureOld=[X623,S062];UnbundledHRG=[]"},
      {"first attendance with team assessment X623", "FIRSTATT=1;Procedure=[X623]",
       "ALT_HRG=WF01B;DGVP=X623;GroupingMethodFlag=O;HRG=WF02B;"
       "Procedure=[X623];ProcedureOld=[X623];UnbundledHRG=[]"},
      {"face-to-face follow-up without procedures", "FIRSTATT=2",
       "ALT_HRG=WF01A;GroupingMethodFlag=O;HRG=WF01A;Procedure=[];ProcedureOld=[];UnbundledHRG=[]"},
      {"assessment code with an HRG only outside dominant-procedure mode", "FIRSTATT=1;Procedure=[x621]",
       "ALT_HRG=WF01B;DGVP=X621;GroupingMethodFlag=P;HRG=VC04Z;"
       "Procedure=[X621];ProcedureOld=[X621];UnbundledHRG=[]"},
      {"other assessment code is no team assessment", "FIRSTATT=1;Procedure=[X629]",
       "ALT_HRG=WF01B;DGVP=X629;GroupingMethodFlag=O;HRG=WF01B;"
       "Procedure=[X629];ProcedureOld=[X629];UnbundledHRG=[]"},
      {"assessment rules see the assessment's own position", "FIRSTATT=1;Procedure=[H251,X624,Z942]",
       "ALT_HRG=WF01B;DGVP=H251;GroupingMethodFlag=P;HRG=CA37A;"
       "Procedure=[H251,X624,Z942];ProcedureOld=[H251,X624,Z942];UnbundledHRG=[]"},
      {"global exception; alternative UZ01Z is not kept", "FIRSTATT=1;MAINSPEF=501;TRETSPEF=501",
       "ALT_HRG=;GroupingMethodFlag=G;HRG=NZ16Z;Procedure=[];ProcedureOld=[];UnbundledHRG=[]"},
      {"unbundled imaging, rehabilitation and palliative care, codes restored",
       "FIRSTATT=1;TRETSPEF=315;REHABILITATIONDAYS=3;Procedure=[U051,U502]",
       "ALT_HRG=WF01B;GroupingMethodFlag=O;HRG=WF01B;"
       "Procedure=[U051,U502];ProcedureOld=[U051,U502];UnbundledHRG=[RD20A,VC40Z*3,SD04A*1]"},
      {"combined code unbundled and kept beside the received codes", "FIRSTATT=1;Procedure=[x701,X721]",
       "ALT_HRG=WF01B;GroupingMethodFlag=O;HRG=WF01B;"
       "Procedure=[X701,X721,X701+X721];ProcedureOld=[X701,X721,X701+X721];UnbundledHRG=[SB01Z]"},
  };
  for (const Case& c : cases) {
    const FieldSet episode = Group(std::string(kConsultation) + c.input);
    EXPECT_EQ(c.expected, Outcome(episode)) << c.name;
    EXPECT_EQ("", ErrorsText(episode)) << c.name;
    EXPECT_TRUE(episode.valid) << c.name;
    EXPECT_TRUE(recordValid) << c.name;
    EXPECT_EQ("0", episode.FieldText("EpiDur")) << c.name;
  }
}

TEST_F(NACProcessorTest, ConsultationHrgByAttendanceAndTeamAssessment) {
  ASSERT_TRUE(mode.Prepare(data.db));
  struct Case {
    const char* attendance;
    const char* single;
    const char* team;
  };
  const Case cases[] = {
      {"1", "WF01B", "WF02B"}, {"2", "WF01A", "WF02A"}, {"3", "WF01D", "WF02D"}, {"4", "WF01C", "WF02C"}};
  for (const Case& c : cases) {
    const std::string input = std::string(kConsultation) + "FIRSTATT=" + c.attendance;
    EXPECT_EQ(c.single, Group(input).FieldText("HRG")) << c.attendance;
    EXPECT_EQ(c.team, Group(input + ";Procedure=[X622]").FieldText("HRG")) << c.attendance;
    EXPECT_EQ(c.team, Group(input + ";Procedure=[X629,X623]").FieldText("HRG")) << c.attendance;
  }
}

TEST_F(NACProcessorTest, UnrecognisedOrMissingAttendanceTakesTheFollowUpSplit) {
  // Without a "FIRSTATT" validation list the attendance type is not checked.
  TestDatabase lacking;
  NacData(lacking, "FIRSTATT");
  ASSERT_TRUE(mode.Prepare(lacking.db));
  EXPECT_EQ("WF01A", Group(std::string(kConsultation) + "FIRSTATT=9").FieldText("HRG"));
  const FieldSet missing = Group(std::string(kConsultation) + "Procedure=[X623]");
  EXPECT_EQ("WF02A", missing.FieldText("HRG"));
  ASSERT_NE(nullptr, missing.FindField("FIRSTATT"));
}

TEST_F(NACProcessorTest, InvalidConsultationsAreUngroupable) {
  ASSERT_TRUE(mode.Prepare(data.db));
  struct Case {
    const char* name;
    const char* input;
    const char* errors;
    bool episodeValid;
    const char* unbundled;
  };
  const Case cases[] = {
      {"attendance type missing", "Procedure=[S062]", "FIRSTATT|||2|0\n", false, "[]"},
      {"procedure not in the validation list", "FIRSTATT=1;Procedure=[Q999]", "Procedure|Q999|0|3|0\n", false, "[]"},
      {"invalid procedure found by unbundling", "FIRSTATT=1;Procedure=[S062,X999]", "Procedure|X999|1|11|0\n", false,
       "[UZ01Z]"},
      // Unbundling failed without naming an error: the episode reports no error, the record is invalid.
      {"unbundling failure without a label", "FIRSTATT=1;Procedure=[X404]", "", true, "[UZ01Z]"},
  };
  for (const Case& c : cases) {
    const FieldSet episode = Group(std::string(kConsultation) + c.input);
    EXPECT_EQ("UZ01Z", episode.FieldText("HRG")) << c.name;
    EXPECT_EQ("U", episode.FieldText("GroupingMethodFlag")) << c.name;
    ASSERT_NE(nullptr, episode.FindField("ALT_HRG")) << c.name;
    EXPECT_EQ("", episode.FieldText("ALT_HRG")) << c.name;
    EXPECT_EQ(c.errors, ErrorsText(episode)) << c.name;
    EXPECT_EQ(c.episodeValid, episode.valid) << c.name;
    EXPECT_FALSE(recordValid) << c.name;
    ASSERT_NE(nullptr, episode.FindListField("UnbundledHRG")) << c.name;
    FieldSet unbundled;
    unbundled.GetListField("UnbundledHRG") = *episode.FindListField("UnbundledHRG");
    EXPECT_EQ(std::string("UnbundledHRG=") + c.unbundled, FieldSetText(unbundled)) << c.name;
  }
}

TEST_F(NACProcessorTest, RecordValidityNeedsEveryEpisode) {
  ASSERT_TRUE(mode.Prepare(data.db));
  GroupingRecord empty;
  EXPECT_TRUE(mode.Process(empty));
  EXPECT_FALSE(empty.spell.valid);
  EXPECT_TRUE(empty.spell.errors.empty());

  GroupingRecord two;
  two.episodes.push_back(ParseFieldSet(std::string(kConsultation) + "FIRSTATT=1"));
  two.episodes.push_back(ParseFieldSet(std::string(kConsultation) + "FIRSTATT=7"));
  EXPECT_TRUE(mode.Process(two));
  EXPECT_FALSE(two.spell.valid);
  EXPECT_TRUE(two.episodes[0].valid);
  EXPECT_EQ("WF01B", two.episodes[0].FieldText("HRG"));
  EXPECT_FALSE(two.episodes[1].valid);
  EXPECT_EQ("UZ01Z", two.episodes[1].FieldText("HRG"));
}

TEST_F(NACProcessorTest, UnpreparedModeRefusesToGroup) {
  GroupingRecord record;
  record.episodes.push_back(ParseFieldSet(std::string(kConsultation) + "FIRSTATT=1"));
  EXPECT_FALSE(mode.Process(record));
  EXPECT_FALSE(record.spell.valid);
  ASSERT_EQ(1u, record.spell.errors.size());
  EXPECT_EQ("PLUGIN", record.spell.errors[0].field);
  EXPECT_EQ("NAC Processor has not been initalised", MessageText(record.spell.errors[0]));
  EXPECT_EQ(nullptr, record.episodes[0].FindField("HRG"));
}

// A preparation that lacks any table leaves the mode as if never prepared, even after an earlier
// preparation succeeded.
TEST_F(NACProcessorTest, MissingTableLeavesTheModeUnprepared) {
  struct Case {
    const char* name;
    const char* without;
  };
  const Case cases[] = {
      {"list Site", "Site"},       {"list Approach", "Approach"}, {"rule set URenal", "URenal"},
      {"rule set USPC2", "USPC2"}, {"list ProcHier", "ProcHier"}, {"table Core1 OPCS", "Core1/OPCS"},
      {"rule set Core5", "Core5"}, {"rule set Core6", "Core6"},
  };
  for (const Case& c : cases) {
    TestDatabase lacking;
    NacData(lacking, c.without);
    NACProcessor prepared;
    ASSERT_TRUE(prepared.Prepare(data.db)) << c.name;
    EXPECT_FALSE(prepared.Prepare(lacking.db)) << c.name;
    EXPECT_TRUE(prepared.GetInputEpisodeFields().empty()) << c.name;
    EXPECT_TRUE(prepared.GetOutputEpisodeFields().empty()) << c.name;
    GroupingRecord record;
    record.episodes.push_back(ParseFieldSet(std::string(kConsultation) + "FIRSTATT=1"));
    EXPECT_FALSE(prepared.Process(record)) << c.name;
    ASSERT_EQ(1u, record.spell.errors.size()) << c.name;
    EXPECT_EQ("NAC Processor has not been initalised", MessageText(record.spell.errors[0])) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
