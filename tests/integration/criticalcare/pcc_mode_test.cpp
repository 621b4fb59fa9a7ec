// The paediatric critical care mode through the plug-in boundary, over a small enciphered folder.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "integration/criticalcare/reply_view.h"
#include "support/plugin_library.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;
using testing::RefdataFixture;
using testing::ReplyView;

const char* const kValidationLists =
    "PCC_CCUF,01\n"
    "CCAC,05\nCCAC,06\nCCAC,13\nCCAC,52\nCCAC,53\nCCAC,57\nCCAC,58\nCCAC,99\nCCAC,03\n"
    "DISMETH,1\nDISMETH,4\nDISMETH,9\n"
    "ICD,J210\nICD,Q213\n"
    "OPCS,E851\n";
// "03" is valid but unranked.
const char* const kLists =
    "Approach,Y751,1\nSite,Z941,1\n"
    "PCCHier,13,100\nPCCHier,05,90\nPCCHier,06,80\nPCCHier,53,55\nPCCHier,52,50\nPCCHier,58,46\n"
    "PCCHier,57,45\nPCCHier,99,10\n"
    "Cardiac,Q213,1\n";
const char* const kRuleDefs =
    "TRUE,True,Procedure,1,99,,Default\n"
    "PCC_CARDIAC,DataItemInList,Diagnosis,1,99,,Cardiac\n";
const char* const kTriggerHeader = "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label\n";
const char* const kPcc1 =
    "PCC1,CCAC,13,TRUE,XB01Z,,TRUE,\n"
    "PCC1,CCAC,05,TRUE,XB02Z,,TRUE,\n"
    "PCC1,CCAC,06,TRUE,XB03Z,,TRUE,\n"
    "PCC1,CCAC,53,TRUE,XB06Z,,TRUE,\n"
    "PCC1,CCAC,52,TRUE,XB06Z,,TRUE,\n"
    "PCC1,CCAC,58,TRUE,XB05Z,,TRUE,\n"
    "PCC1,CCAC,57,TRUE,XB07Z,,TRUE,\n"
    "PCC1,CCAC,99,TRUE,XB07Z,,TRUE,UZ99\n";
// Ventilated cardiac patients group higher.
const char* const kPcc2 = "PCC2,HRG6,XB03,PCC_CARDIAC,XB02Z,,TRUE,\n";

RefdataFixture PccFolder(const std::string& triggers = std::string(kPcc1) + kPcc2) {
  return RefdataFixture({{"ValidationLists.csv", kValidationLists},
                         {"Lists.csv", kLists},
                         {"RuleDefs.csv", kRuleDefs},
                         {"TriggerAndRulesToHrg.csv", kTriggerHeader + triggers},
                         {"Combination.csv", "Procedure,RuleId,Replacement\n"}});
}

// One day of care on unit "01", discharged alive on 31 December 2023; more holds further members.
std::string Day(int number, const std::string& date, const std::string& codes, const std::string& more = "") {
  return R"({"Id":")" + std::to_string(number) + R"(","CCDate":")" + date +
         R"(","DISDATE":"20231231","DISMETH":"1","PCC_CCUF":"01","CCAC":[)" + codes + "]" +
         (more.empty() ? "" : "," + more) + "}";
}

// The date of the index-th day (from 0) of a stay starting on 1 January 2023.
std::string StayDate(int index) {
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  while (index >= kMonthDays[month]) index -= kMonthDays[month++];
  auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  return "2023" + two(month + 1) + two(index + 1);
}

std::string Stay(const std::vector<std::string>& days) {
  std::string request = R"({"Group":"PCC","ExtraEpisodeItems":["CCAC","DISMETH"],"Spell":{"Id":"S1","Episodes":[)";
  for (size_t i = 0; i < days.size(); ++i) request += (i ? "," : "") + days[i];
  return request + "]}}";
}

class PccModeTest : public ::testing::Test {
 protected:
  void SetUp() override { lib.prepare(folder.Path().c_str()); }

  ReplyView Group(const std::vector<std::string>& days) const { return ReplyView(lib.Process(Stay(days))); }

  RefdataFixture folder = PccFolder();
  PluginLibrary lib;
};

TEST_F(PccModeTest, GroupsEachDayFromItsDominantCode) {
  // Lower-case codes are checked and grouped as upper case: the cardiac diagnosis refines the
  // ventilated day. The ranked "06" dominates the unranked "03" and the lower "52".
  std::string request =
      R"({"Group":"PCC","Spell":{"Id":"S1","Episodes":[)"
      R"({"Id":"1","CCDate":"20230402","DISDATE":"20230403","DISMETH":"1","PCC_CCUF":"01","CCAC":["03","52","06"],)"
      R"("Diagnosis":["q213"],"Procedure":["e851"]},)"
      R"({"Id":"2","CCDate":"20230403","DISDATE":"20230403","DISMETH":"1","PCC_CCUF":"01","CCAC":["52"],)"
      R"("Diagnosis":["j210"]}]}})";
  EXPECT_EQ(R"({"Success":true,"Id":"S1","Episodes":[{"Id":"1","Success":true,"HRG":"XB02Z"},)"
            R"({"Id":"2","Success":true,"HRG":"XB06Z"}]})",
            lib.Process(request));

  ReplyView reply = Group({Day(1, "20230402", R"("06")", R"("Diagnosis":["J210"])"), Day(2, "20230403", R"("03")"),
                           Day(3, "20230404", R"("")")});
  EXPECT_EQ("XB03Z", reply.Field(0, "HRG")) << "no refinement without the cardiac diagnosis";
  EXPECT_EQ("<absent>", reply.Field(1, "HRG")) << "no ranked code";
  EXPECT_TRUE(reply.Success(1));
  EXPECT_EQ("|99", reply.List(2, "CCAC")) << "a day without codes is grouped on 99";
  EXPECT_EQ("XB07Z", reply.Field(2, "HRG")) << "an error-group label is no error here";
  EXPECT_TRUE(reply.SpellSuccess());
}

TEST_F(PccModeTest, OnlySevenDaysKeepCode13) {
  // Counted over the days that carry it, consecutive or not, valid or not (the third is invalid).
  std::vector<std::string> days;
  const char* const kCodes[] = {R"("13")", R"("13")", R"("13")", R"("13")",      R"("05")",
                                R"("13")", R"("13")", R"("13")", R"("13","05")", R"("13")"};
  for (int i = 0; i < 10; ++i) {
    std::string day = Day(i + 1, StayDate(i), kCodes[i]);
    if (i == 2) day.replace(day.find(R"("PCC_CCUF":"01")"), 15, R"("PCC_CCUF":"77")");
    days.push_back(day);
  }
  ReplyView reply = Group(days);
  for (int i : {0, 1, 3, 5, 6, 7}) {
    EXPECT_EQ("13", reply.List(i, "CCAC")) << "day " << i + 1;
    EXPECT_EQ("XB01Z", reply.Field(i, "HRG")) << "day " << i + 1;
  }
  EXPECT_EQ("UZ01Z", reply.Field(2, "HRG"));
  EXPECT_EQ("|05", reply.List(8, "CCAC")) << "the eighth day with 13";
  EXPECT_EQ("XB02Z", reply.Field(8, "HRG"));
  EXPECT_EQ("|99", reply.List(9, "CCAC")) << "the ninth, whose only code was 13";
  EXPECT_EQ("XB07Z", reply.Field(9, "HRG"));
}

TEST_F(PccModeTest, LongRunsOfHighDependencyDaysAreRecoded) {
  struct Case {
    const char* name;
    int days;
    const char* code;
    int otherDay;    // 0-based day with another code (06), or -1
    int invalidDay;  // 0-based day with an unknown unit, or -1
    std::set<int> recoded;
    const char* recodedTo;
    const char* recodedHrg;
  };
  const Case kCases[] = {
      {"92 days of 52", 92, "52", -1, -1, {90, 91}, "57", "XB07Z"},
      {"91 days of 53", 91, "53", -1, -1, {90}, "58", "XB05Z"},
      {"run broken by another HRG", 95, "52", 10, -1, {}, "", ""},
      {"an invalid day neither extends nor breaks the run", 93, "52", -1, 40, {91, 92}, "57", "XB07Z"},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> days;
    for (int i = 0; i < c.days; ++i) {
      std::string day = Day(i + 1, StayDate(i), i == c.otherDay ? R"("06")" : "\"" + std::string(c.code) + "\"");
      if (i == c.invalidDay) day.replace(day.find(R"("PCC_CCUF":"01")"), 15, R"("PCC_CCUF":"77")");
      days.push_back(day);
    }
    ReplyView reply = Group(days);
    ASSERT_EQ(static_cast<size_t>(c.days), reply.EpisodeCount()) << c.name;
    for (int i = 0; i < c.days; ++i) {
      if (i == c.otherDay || i == c.invalidDay) continue;
      bool recoded = c.recoded.count(i) > 0;
      EXPECT_EQ(recoded ? c.recodedTo : c.code, reply.List(i, "CCAC")) << c.name << ", day " << i + 1;
      EXPECT_EQ(recoded ? c.recodedHrg : "XB06Z", reply.Field(i, "HRG")) << c.name << ", day " << i + 1;
    }
  }
}

TEST_F(PccModeTest, DeathCountsOnTheDayOfDischargeOnly) {
  std::vector<std::string> days;
  for (int i = 0; i < 3; ++i) {
    std::string day = Day(i + 1, StayDate(i), R"("05")");
    day.replace(day.find("20231231"), 8, StayDate(2));
    day.replace(day.find(R"("DISMETH":"1")"), 13, R"("DISMETH":"4")");
    days.push_back(day);
  }
  ReplyView reply = Group(days);
  EXPECT_EQ("9", reply.Field(0, "DISMETH"));
  EXPECT_EQ("9", reply.Field(1, "DISMETH"));
  EXPECT_EQ("4", reply.Field(2, "DISMETH"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ("XB02Z", reply.Field(i, "HRG")) << "day " << i + 1;
}

TEST_F(PccModeTest, BadDaysEndAsUZ01ZAndTheOthersStillGroup) {
  struct Case {
    const char* name;
    std::string day;
    const char* errors;
  };
  const Case kCases[] = {
      {"no day date", R"({"Id":"1","DISDATE":"20231231","DISMETH":"1","PCC_CCUF":"01","CCAC":["05"]})",
       "CCDate/is blank//"},
      {"impossible day date", Day(1, "20230229", R"("05")"), "CCDate/is invalid/20230229/"},
      {"seven-character discharge date",
       R"({"Id":"1","CCDate":"20230101","DISDATE":"2023123","DISMETH":"1","PCC_CCUF":"01","CCAC":["05"]})",
       "DISDATE/is invalid/2023123/"},
      {"no unit, no discharge method", R"({"Id":"1","CCDate":"20230101","DISDATE":"20231231","CCAC":["05"]})",
       "PCC_CCUF/is blank//; DISMETH/is blank//"},
      {"unknown codes", Day(1, "20230101", R"("05","X1")", R"("Diagnosis":["ZZZZ"],"Procedure":["","E851"])"),
       "CCAC/is invalid/X1/1; Diagnosis/is invalid/ZZZZ/0"},
  };
  for (const Case& c : kCases) {
    ReplyView reply = Group({c.day, Day(2, "20230102", R"("05")")});
    EXPECT_EQ(c.errors, reply.Errors(0)) << c.name;
    EXPECT_EQ("UZ01Z", reply.Field(0, "HRG")) << c.name;
    EXPECT_FALSE(reply.Success(0)) << c.name;
    EXPECT_EQ("XB02Z", reply.Field(1, "HRG")) << c.name;
    EXPECT_TRUE(reply.Success(1)) << c.name;
    EXPECT_FALSE(reply.SpellSuccess()) << c.name;
  }
}

TEST_F(PccModeTest, NoEpisodesIsASuccessfulSpell) {
  EXPECT_EQ(R"({"Success":true,"Id":"S1","Episodes":[]})",
            lib.Process(R"({"Group":"PCC","Spell":{"Id":"S1","Episodes":[]}})"));
}

TEST(PccPreparationTest, RefusesToGroupWithoutItsTables) {
  PluginLibrary lib;
  RefdataFixture withoutPcc2 = PccFolder(kPcc1);
  EXPECT_FALSE(lib.prepare(withoutPcc2.Path().c_str()));
  EXPECT_EQ(R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"PCC Processor has not been initialised",)"
            R"("Value":"","Index":"","Section":"episode"},{"Field":"PLUGIN","Message":"Internal grouping processor )"
            R"(error","Value":"","Index":"","Section":"episode"}],"Episodes":[{"Id":"1","Success":false}]})",
            lib.Process(R"({"Group":"PCC","Spell":{"Id":"S1","Episodes":[)" + Day(1, "20230101", R"("05")") + "]}}"));
}

}  // namespace
}  // namespace quorvel
