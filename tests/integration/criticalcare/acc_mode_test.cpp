// The adult critical care mode through the plug-in boundary, over a small enciphered folder.
#include <gtest/gtest.h>

#include <string>

#include "integration/criticalcare/reply_view.h"
#include "support/plugin_library.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;
using testing::RefdataFixture;
using testing::ReplyView;

// Unit function "01" groups by the number of supports recorded; "02" is valid but has no entry;
// "90" is valid but labelled as an error group.
const char* const kValidationLists =
    "ACC_CCUF,01\nACC_CCUF,02\nACC_CCUF,90\n"
    "ACCDays,0\nACCDays,1\nACCDays,2\nACCDays,3\nACCDays,4\nACCDays,5\n";
const char* const kLists =
    "Approach,Y751,1\nSite,Z941,1\n"
    "ACC_Supported,1,1\nACC_Supported,2,1\nACC_Supported,3,1\nACC_Supported,4,1\nACC_Supported,5,1\n";
const char* const kRuleDefs =
    "TRUE,True,Procedure,1,99,,Default\n"
    "ACC_ORG1,SumListValues,ACCDays,1,8,1,ACC_Supported\n"
    "ACC_ORG2,SumListValues,ACCDays,1,8,2,ACC_Supported\n";
const char* const kTriggerHeader = "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label\n";
const char* const kAcc1 =
    "ACC1,ACC_CCUF,01,ACC_ORG2,XC05Z,,TRUE,\n"
    "ACC1,ACC_CCUF,01,ACC_ORG1,XC06Z,,TRUE,\n"
    "ACC1,ACC_CCUF,01,TRUE,XC07Z,,TRUE,\n"
    "ACC1,ACC_CCUF,90,TRUE,UZ13Z,,TRUE,UZ13\n";

RefdataFixture AccFolder(const std::string& triggers = kAcc1) {
  return RefdataFixture({{"ValidationLists.csv", kValidationLists},
                         {"Lists.csv", kLists},
                         {"RuleDefs.csv", kRuleDefs},
                         {"TriggerAndRulesToHrg.csv", kTriggerHeader + triggers},
                         {"Combination.csv", "Procedure,RuleId,Replacement\n"}});
}

// One ACC period; fields is the inside of the episode object after its "Id".
std::string Period(const std::string& fields, const std::string& extras = "") {
  return R"({"Group":"ACC",)" + extras + R"("Spell":{"Id":"S1","Episodes":[{"Id":"E1",)" + fields + "}]}}";
}

std::string Dates(const std::string& start, const std::string& discharge) {
  return R"("CC_Start_Date":")" + start + R"(","CC_Discharge_Date":")" + discharge + R"(")";
}

class AccModeTest : public ::testing::Test {
 protected:
  void SetUp() override { lib.prepare(folder.Path().c_str()); }

  ReplyView Group(const std::string& request) const { return ReplyView(lib.Process(request)); }

  RefdataFixture folder = AccFolder();
  PluginLibrary lib;
};

TEST_F(AccModeTest, GroupsAPeriodAndCountsItsDays) {
  // Two supports (cardiovascular and respiratory) over a two-day period that fits its counts.
  std::string request =
      Period(R"("ACC_CCUF":"01","BCSD":"2","BRSD":"1","CCL2D":"1","CCL3D":"1",)" + Dates("20230104", "20230105"),
             R"("ExtraEpisodeItems":["ACCDays"],)");
  EXPECT_EQ(R"({"Success":true,"Id":"S1","Episodes":[{"Id":"E1","Success":true,"HRG":"XC05Z","Calc_CC_Days":"2",)"
            R"("ACCDays":["2","","1","","","","","","1","1"]}]})",
            lib.Process(request));

  ReplyView one = Group(Period(R"("ACC_CCUF":"01","RSD":"1","CCL3D":"1",)" + Dates("20230104", "20230104")));
  EXPECT_EQ("XC06Z", one.Field(0, "HRG"));
  ReplyView none = Group(Period(R"("ACC_CCUF":"01","CCL2D":"1",)" + Dates("20230104", "20230104")));
  EXPECT_EQ("XC07Z", none.Field(0, "HRG"));
}

TEST_F(AccModeTest, CountsCalendarDaysFromStartToDischarge) {
  struct Case {
    const char* name;
    const char* start;
    const char* discharge;
    const char* days;
    bool flagged;
  };
  const Case kCases[] = {
      {"same day", "20230301", "20230301", "1", false},
      {"all of January", "20230101", "20230131", "31", false},
      {"over February in a leap year", "20240228", "20240301", "3", false},
      {"over February in a common year", "20230228", "20230301", "2", false},
      {"century not a leap year", "19000228", "19000301", "2", false},
      {"fourth century a leap year", "20000228", "20000301", "3", false},
      {"over the year end", "20231231", "20240101", "2", false},
      {"parts read like integers, blanks first", "2023 3 1", "20230302", "2", false},
      {"last year allowed", "49991231", "49991231", "1", false},
      {"discharge before start", "20230302", "20230301", "-1", true},
      {"30 February", "20230230", "20230301", "-1", true},
      {"29 February of a common year", "20230229", "20230301", "-1", true},
      {"31 April", "20230431", "20230501", "-1", true},
      {"month 13", "20231301", "20231302", "-1", true},
      {"day 0", "20230300", "20230302", "-1", true},
      {"before the Gregorian years", "15821231", "15830101", "-1", true},
      {"beyond year 4999", "49991231", "50000101", "-1", true},
      // Texts that are no dates at all cannot give a length either.
      {"seven characters", "2023030", "20230301", "-1", true},
      {"nine characters", "202303010", "20230301", "-1", true},
      {"part without a number", "2023AB01", "20230301", "-1", true},
      {"empty start", "", "20230301", "-1", true},
  };
  for (const Case& c : kCases) {
    ReplyView reply = Group(Period(R"("ACC_CCUF":"01",)" + Dates(c.start, c.discharge)));
    EXPECT_EQ(c.days, reply.Field(0, "Calc_CC_Days")) << c.name;
    EXPECT_EQ(c.flagged ? "F" : "<absent>", reply.Field(0, "Flag")) << c.name;
    EXPECT_TRUE(reply.Success(0)) << c.name << ": a bad date is not an error";
  }

  ReplyView missing = Group(Period(R"("ACC_CCUF":"01","CC_Start_Date":"20230301")"));
  EXPECT_EQ("-1", missing.Field(0, "Calc_CC_Days"));
  EXPECT_EQ("F", missing.Field(0, "Flag"));
}

TEST_F(AccModeTest, FlagsDayCountsThatDoNotFitThePeriod) {
  struct Case {
    const char* name;
    const char* discharge;  // the period starts on 1 March 2023
    const char* counts;
    bool flagged;
  };
  const Case kCases[] = {
      {"level days beyond a two-day period", "20230302", R"("CCL2D":"3","CCL3D":"2")", true},
      {"respiratory days beyond the level days", "20230305", R"("BRSD":"2","ARSD":"1","CCL2D":"2","CCL3D":"0")", true},
      {"respiratory days beyond the period", "20230302", R"("ARSD":"3","CCL2D":"1","CCL3D":"1")", true},
      {"counts that fit", "20230305", R"("BRSD":"2","ARSD":"1","CCL2D":"2","CCL3D":"1")", false},
      {"level days filling the period", "20230305", R"("CCL2D":"3","CCL3D":"2")", false},
      {"no counts at all", "20230305", R"("BCSD":"")", false},
  };
  for (const Case& c : kCases) {
    ReplyView reply =
        Group(Period(R"("ACC_CCUF":"01",)" + std::string(c.counts) + "," + Dates("20230301", c.discharge)));
    EXPECT_EQ(c.flagged ? "F" : "<absent>", reply.Field(0, "Flag")) << c.name;
    EXPECT_TRUE(reply.Success(0)) << c.name;
  }
}

TEST_F(AccModeTest, ErrorsEndAsUZ01Z) {
  EXPECT_EQ(R"({"Success":false,"Id":"S1","Episodes":[{"Id":"E1","Success":false,"Errors":[{"Field":"ACC_CCUF",)"
            R"("Message":"UZ13 - ACC grouping error","Value":"90","Index":""}],"HRG":"UZ01Z","Calc_CC_Days":"1"}]})",
            lib.Process(Period(R"("ACC_CCUF":"90",)" + Dates("20230301", "20230301"))));

  struct Case {
    const char* name;
    const char* fields;
    const char* errors;
  };
  const Case kCases[] = {
      {"unit function absent", R"("CCL2D":"1")", "ACC_CCUF/is blank//"},
      {"unit function empty", R"("ACC_CCUF":"")", "ACC_CCUF/is blank//"},
      {"unit function unknown", R"("ACC_CCUF":"77")", "ACC_CCUF/is invalid/77/"},
      {"day counts outside the list", R"("ACC_CCUF":"01","BCSD":"x","CCL3D":"9")",
       "BCSD/is invalid/x/; CCL3D/is invalid/9/"},
  };
  for (const Case& c : kCases) {
    ReplyView reply = Group(Period(std::string(c.fields) + "," + Dates("20230301", "20230301")));
    EXPECT_EQ(c.errors, reply.Errors(0)) << c.name;
    EXPECT_EQ("UZ01Z", reply.Field(0, "HRG")) << c.name;
    EXPECT_FALSE(reply.Success(0)) << c.name;
    EXPECT_FALSE(reply.SpellSuccess()) << c.name;
  }
}

TEST_F(AccModeTest, InvalidLevelAndRespiratoryCountsAreReplacedByZero) {
  // Nine level-3 days would flag a one-day period; replaced by 0 they no longer do.
  ReplyView reply =
      Group(Period(R"("ACC_CCUF":"01","ARSD":"9","CCL3D":"9","BCSD":"9",)" + Dates("20230301", "20230301"),
                   R"("ExtraEpisodeItems":["ACCDays"],)"));
  EXPECT_EQ("9|||0||||||0", reply.List(0, "ACCDays"));
  EXPECT_EQ("<absent>", reply.Field(0, "Flag"));
  EXPECT_EQ("UZ01Z", reply.Field(0, "HRG"));
}

TEST_F(AccModeTest, UnitFunctionWithoutEntryIsGroupedWithoutHrg) {
  ReplyView reply = Group(Period(R"("ACC_CCUF":"02",)" + Dates("20230301", "20230301")));
  EXPECT_TRUE(reply.SpellSuccess());
  EXPECT_TRUE(reply.Success(0));
  EXPECT_EQ("<absent>", reply.Field(0, "HRG"));
  EXPECT_EQ("1", reply.Field(0, "Calc_CC_Days"));
}

TEST_F(AccModeTest, NoEpisodesIsASuccessfulSpell) {
  EXPECT_EQ(R"({"Success":true,"Id":"S1","Episodes":[]})",
            lib.Process(R"({"Group":"ACC","Spell":{"Id":"S1","Episodes":[]}})"));
}

TEST(AccPreparationTest, RefusesToGroupUntilPreparedWithItsTable) {
  PluginLibrary lib;
  const std::string request = Period(R"("ACC_CCUF":"01",)" + Dates("20230301", "20230301"));
  const std::string refused =
      R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"ACC Processor has not been initialised",)"
      R"("Value":"","Index":"","Section":"episode"},{"Field":"PLUGIN","Message":"Internal grouping processor )"
      R"(error","Value":"","Index":"","Section":"episode"}],"Episodes":[{"Id":"E1","Success":false}]})";

  RefdataFixture withoutAcc1 = AccFolder("");
  EXPECT_FALSE(lib.prepare(withoutAcc1.Path().c_str()));
  EXPECT_EQ(refused, lib.Process(request));

  RefdataFixture complete = AccFolder();
  lib.prepare(complete.Path().c_str());
  EXPECT_EQ("XC07Z", ReplyView(lib.Process(request)).Field(0, "HRG"));

  // Preparing again over data without the table fails and keeps the tables that group.
  EXPECT_FALSE(lib.prepare(withoutAcc1.Path().c_str()));
  EXPECT_EQ("XC07Z", ReplyView(lib.Process(request)).Field(0, "HRG"));
}

}  // namespace
}  // namespace quorvel
