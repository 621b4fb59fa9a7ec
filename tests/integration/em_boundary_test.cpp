// Mode "EM" as a host sees it: a small enciphered reference folder, CS_Prepare, then CS_Process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/plugin_library.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;
using testing::RefdataFixture;

// Investigations 01 X-ray, 11 CT, 24 none; treatments 01 dressing, 05 plaster, 19 resuscitation,
// 99 none. "I 11+T 05" has no entry; "I 01+T 19" groups adults only. Patient group 70 (dead on
// arrival) gives VB99Z unless resuscitation was attempted.
const char kValidationLists[] =
    "Age,5\nAge,34\nAge,70\n"
    "Invest,01\nInvest,11\nInvest,24\n"
    "Treat,01\nTreat,05\nTreat,19\nTreat,99\n"
    "AEPatGroup,60\nAEPatGroup,70\nAEPatGroup,80\n";
const char kLists[] =
    "Approach,Y751,1\nSite,Z941,1\n"
    "EM_Adult,34,1\nEM_Adult,70,1\n"
    "EM_Resuscitation,19,1\n";
const char kRuleDefs[] =
    "TRUE,True,Procedure,1,99,,Default\n"
    "EM_ADULT,DataItemInList,Age,1,1,,EM_Adult\n"
    "EM_RESUSCITATED,DataItemInList,Treat,1,99,,EM_Resuscitation\n";
const char kTriggerHeader[] = "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label\n";
const char kPairRows[] =
    "EM,Combination,I 01+T 01,TRUE,VB08Z,,TRUE,\n"
    "EM,Combination,I 01+T 05,TRUE,VB07Z,,TRUE,\n"
    "EM,Combination,I 11+T 01,TRUE,VB03Z,,TRUE,\n"
    "EM,Combination,I 01+T 99,TRUE,VB08Z,,TRUE,\n"
    "EM,Combination,I 24+T 01,TRUE,VB09Z,,TRUE,\n"
    "EM,Combination,I 24+T 19,TRUE,VB01Z,,TRUE,\n"
    "EM,Combination,I 24+T 99,TRUE,VB11Z,,TRUE,\n"
    "EM,Combination,I 01+T 19,EM_ADULT,VB01Z,,TRUE,\n";
const char kPatientGroupRows[] =
    "EM,AEPatGroup,70,EM_RESUSCITATED,UZ01Z,,TRUE,\n"
    "EM,AEPatGroup,70,TRUE,VB99Z,,TRUE,\n";

RefdataFixture EmFolder(bool withPatientGroups = true) {
  std::string triggers = std::string(kTriggerHeader) + kPairRows + (withPatientGroups ? kPatientGroupRows : "");
  return RefdataFixture({{"ValidationLists.csv", kValidationLists},
                         {"Lists.csv", kLists},
                         {"RuleDefs.csv", kRuleDefs},
                         {"TriggerAndRulesToHrg.csv", triggers},
                         {"Combination.csv", "Procedure,RuleId,Replacement\n"}});
}

// One attendance "E" in spell "S"; episode holds the episode's members after "Id".
std::string Request(const std::string& episode, const std::string& extras = "") {
  return R"({"Group":"EM","Spell":{"Id":"S","Episodes":[{"Id":"E")" + (episode.empty() ? "" : "," + episode) + "}]}" +
         extras + "}";
}

std::string Grouped(const std::string& hrg, const std::string& extraItems = "") {
  return R"({"Success":true,"Id":"S","Episodes":[{"Id":"E","Success":true,"HRG":")" + hrg + "\"" + extraItems + "}]}";
}

class EmModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other modes may fail their own preparation on this folder; only EM's replies matter here.
    lib.prepare(folder.Path().c_str());
    const std::vector<std::string> unprepared = testing::UnpreparedModes(lib.lastError());
    ASSERT_EQ(unprepared.end(), std::find(unprepared.begin(), unprepared.end(), "EM")) << lib.lastError();
  }

  RefdataFixture folder = EmFolder();
  PluginLibrary lib;
};

TEST_F(EmModeTest, GroupsToTheLowestSortingHrgOfAllPairs) {
  struct Case {
    const char* name;
    const char* episode;
    const char* hrg;
  };
  const Case kCases[] = {
      // Pairs VB03Z (11+01), VB07Z (01+05), VB08Z (01+01); 11+05 has no entry.
      {"CT first", R"("Age":"34","Invest":["11","01"],"Treat":["05","01"])", "VB03Z"},
      {"CT last", R"("Age":"34","Invest":["01","11"],"Treat":["01","05"])", "VB03Z"},
      {"single pair", R"("Age":"34","Invest":["01"],"Treat":["05"])", "VB07Z"},
      {"outcome rule holds", R"("Age":"34","Invest":["01"],"Treat":["19","01"])", "VB01Z"},
      {"outcome rule fails, other pair groups", R"("Age":"5","Invest":["01"],"Treat":["19","01"])", "VB08Z"},
      {"arriving HRG sorts first and stays", R"("Age":"34","HRG":"VB05Z","Invest":["01"],"Treat":["05"])", "VB05Z"},
      {"arriving HRG sorts later and goes", R"("Age":"34","HRG":"VB09Z","Invest":["01"],"Treat":["05"])", "VB07Z"},
      {"patient group without entry", R"("Age":"34","AEPatGroup":"80","Invest":["24"],"Treat":["99"])", "VB11Z"},
      {"dead on arrival overrides", R"("Age":"70","AEPatGroup":"70","Invest":["24"],"Treat":["99"])", "VB99Z"},
      {"UZ01Z outcome keeps the pair HRG", R"("Age":"70","AEPatGroup":"70","Invest":["24"],"Treat":["19"])", "VB01Z"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Grouped(c.hrg), lib.Process(Request(c.episode))) << c.name;
}

TEST_F(EmModeTest, MissingSideGetsTheNoneCode) {
  const std::string extras = R"(,"ExtraEpisodeItems":["Invest","Treat"])";
  EXPECT_EQ(Grouped("VB09Z", R"(,"Invest":["24"],"Treat":["01"])"),
            lib.Process(Request(R"("Age":"34","Treat":["01"])", extras)));
  EXPECT_EQ(Grouped("VB08Z", R"(,"Invest":["01"],"Treat":["99"])"),
            lib.Process(Request(R"("Age":"34","Invest":["01"])", extras)));
}

std::string Ungrouped(const std::string& errors) {
  return R"({"Success":false,"Id":"S","Episodes":[{"Id":"E","Success":false,"Errors":[)" + errors +
         R"(],"HRG":"UZ01Z"}]})";
}

std::string Error(const std::string& field, const std::string& message, const std::string& value = "",
                  const std::string& index = "") {
  return R"({"Field":")" + field + R"(","Message":")" + message + R"(","Value":")" + value + R"(","Index":")" + index +
         "\"}";
}

TEST_F(EmModeTest, InvalidAttendancesGroupToUZ01Z) {
  struct Case {
    const char* name;
    const char* episode;
    std::string errors;
  };
  const Case kCases[] = {
      {"neither investigations nor treatments", R"("Age":"34","AEPatGroup":"70")",
       Error("Invest", "is blank", "", "0") + "," + Error("Treat", "is blank", "", "0")},
      {"lists without codes count as none", R"("Age":"34","Invest":[],"Treat":[1])",
       Error("Invest", "is blank", "", "0") + "," + Error("Treat", "is blank", "", "0")},
      {"age blank", R"("Invest":["01"],"Treat":["05"])", Error("Age", "is blank")},
      {"age not in its list", R"("Age":"x","Invest":["01"],"Treat":["05"])", Error("Age", "is invalid", "x")},
      {"unknown investigation", R"("Age":"34","Invest":["01","25"],"Treat":["05"])",
       Error("Invest", "is invalid", "25", "1")},
      {"unknown treatment", R"("Age":"34","Invest":["01"],"Treat":["","77"])", Error("Treat", "is invalid", "77", "1")},
      {"unknown patient group", R"("Age":"34","AEPatGroup":"90","Invest":["01"],"Treat":["05"])",
       Error("AEPatGroup", "is invalid", "90")},
  };
  for (const Case& c : kCases) EXPECT_EQ(Ungrouped(c.errors), lib.Process(Request(c.episode))) << c.name;
}

TEST_F(EmModeTest, NoPairWithAnHrgIsUngroupedWithoutError) {
  // The only pair groups adults, so a child's attendance has no HRG and no error of its own.
  EXPECT_EQ(R"({"Success":false,"Id":"S","Episodes":[{"Id":"E","Success":false,"HRG":"UZ01Z"}]})",
            lib.Process(Request(R"("Age":"5","Invest":["01"],"Treat":["19"])")));
  // Without a pair HRG the patient group is not consulted, though it would give VB99Z.
  EXPECT_EQ(R"({"Success":false,"Id":"S","Episodes":[{"Id":"E","Success":false,"HRG":"UZ01Z"}]})",
            lib.Process(Request(R"("Age":"34","AEPatGroup":"70","Invest":["11"],"Treat":["05"])")));
}

TEST_F(EmModeTest, SpellWithoutAttendancesSucceeds) {
  EXPECT_EQ(R"({"Success":true,"Id":"S","Episodes":[]})",
            lib.Process(R"({"Group":"EM","Spell":{"Id":"S","Episodes":[]}})"));
}

TEST(EmUnpreparedTest, ModeWithoutItsTablesGroupsNothing) {
  PluginLibrary lib;
  const std::string attendance = Request(R"("Age":"34","Invest":["01"],"Treat":["05"])");
  // Prepared without the patient-group table, the mode is unprepared, not half bound.
  RefdataFixture incomplete = EmFolder(false);
  EXPECT_FALSE(lib.prepare(incomplete.Path().c_str()));
  const char kUnprepared[] = R"({"Success":false,"Id":"S","Episodes":[{"Id":"E","Success":false}]})";
  EXPECT_EQ(kUnprepared, lib.Process(attendance));
  // An HRG the request brought is not passed off as a grouping.
  EXPECT_EQ(kUnprepared, lib.Process(Request(R"("Age":"34","HRG":"VB07Z","Invest":["01"],"Treat":["05"])")));

  RefdataFixture complete = EmFolder();
  lib.prepare(complete.Path().c_str());
  ASSERT_EQ(Grouped("VB07Z"), lib.Process(attendance));
  // Preparing again from the incomplete folder fails and keeps the tables that group.
  EXPECT_FALSE(lib.prepare(incomplete.Path().c_str()));
  EXPECT_EQ(Grouped("VB07Z"), lib.Process(attendance));
}

}  // namespace
}  // namespace quorvel
