// Mode "NRD" as a host sees it: a small enciphered reference folder, CS_Prepare, then CS_Process.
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

// HD: LD04Z when the first virus of "RenalBBV" (HCV) is positive, LD03Z for any positive virus,
// else LD01Z. PD: the error group UZ14 at a satellite unit, else LD12Z. HF: an error-group HRG
// under another label. XX: valid but without an entry.
const char kValidationLists[] =
    "Age,12\nAge,64\n"
    "RenalMod,HD\nRenalMod,PD\nRenalMod,HF\nRenalMod,XX\n"
    "RenalSite,HOSP\nRenalSite,SAT\n"
    "RenalAccess,AVF\nRenalAccess,TL\n"
    "RenalBBV,POS\nRenalBBV,NEG\n";
const char kLists[] =
    "Approach,Y751,1\nSite,Z941,1\n"
    "REN_Satellite,SAT,1\n"
    "REN_Positive,POS,1\n";
const char kRuleDefs[] =
    "TRUE,True,Procedure,1,99,,Default\n"
    "REN_SATELLITE,DataItemInList,RenalSite,1,1,,REN_Satellite\n"
    "REN_HCV_POSITIVE,DataItemInList,RenalBBV,1,1,,REN_Positive\n"
    "REN_ANY_POSITIVE,DataItemInList,RenalBBV,1,3,,REN_Positive\n";
const char kTriggerHeader[] = "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label\n";
const char kRenalRows[] =
    "Renal,RenalMod,HD,REN_HCV_POSITIVE,LD04Z,,TRUE,Hepatitis C\n"
    "Renal,RenalMod,HD,REN_ANY_POSITIVE,LD03Z,,TRUE,Blood-borne virus\n"
    "Renal,RenalMod,HD,TRUE,LD01Z,,TRUE,Haemodialysis\n"
    "Renal,RenalMod,PD,TRUE,UZ14Z,,REN_SATELLITE,UZ14\n"
    "Renal,RenalMod,PD,TRUE,LD12Z,,TRUE,Peritoneal dialysis\n"
    "Renal,RenalMod,HF,TRUE,UZ99Z,,TRUE,Not grouped\n";

RefdataFixture RenalFolder(bool withRenalTable = true) {
  std::string triggers = std::string(kTriggerHeader) + (withRenalTable ? kRenalRows : "");
  return RefdataFixture({{"ValidationLists.csv", kValidationLists},
                         {"Lists.csv", kLists},
                         {"RuleDefs.csv", kRuleDefs},
                         {"TriggerAndRulesToHrg.csv", triggers},
                         {"Combination.csv", "Procedure,RuleId,Replacement\n"}});
}

// One record "E" in spell "S"; episode holds the episode's members after "Id".
std::string Request(const std::string& episode, const std::string& extras = "") {
  return R"({"Group":"NRD","Spell":{"Id":"S","Episodes":[{"Id":"E",)" + episode + "}]}" + extras + "}";
}

std::string Reply(bool success, const std::string& episodeTail) {
  std::string flag = success ? "true" : "false";
  return R"({"Success":)" + flag + R"(,"Id":"S","Episodes":[{"Id":"E","Success":)" + flag + episodeTail + "}]}";
}

std::string Error(const std::string& field, const std::string& message, const std::string& value = "") {
  return R"({"Field":")" + field + R"(","Message":")" + message + R"(","Value":")" + value + R"(","Index":""})";
}

class RenalModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other modes may fail their own preparation on this folder; only NRD's replies matter here.
    lib.prepare(folder.Path().c_str());
    const std::vector<std::string> unprepared = testing::UnpreparedModes(lib.lastError());
    ASSERT_EQ(unprepared.end(), std::find(unprepared.begin(), unprepared.end(), "NRD")) << lib.lastError();
  }

  RefdataFixture folder = RenalFolder();
  PluginLibrary lib;
};

TEST_F(RenalModeTest, GroupsByModalityAndVirusStatus) {
  struct Case {
    const char* name;
    const char* episode;
    std::string tail;  // after the episode's "Success"
  };
  const Case kCases[] = {
      {"all negative", R"("Age":"64","RenalMod":"HD","RenalSite":"HOSP","HBV":"NEG","HCV":"NEG","HIV":"NEG")",
       R"(,"HRG":"LD01Z")"},
      {"viruses absent", R"("Age":"64","RenalMod":"HD","RenalSite":"HOSP")", R"(,"HRG":"LD01Z")"},
      {"lower-case HCV positive", R"("Age":"64","RenalMod":"HD","RenalSite":"HOSP","HCV":"pos","HBV":"neg")",
       R"(,"HRG":"LD04Z")"},
      {"mixed-case HBV positive", R"("Age":"64","RenalMod":"HD","RenalSite":"HOSP","HBV":"Pos","HCV":"")",
       R"(,"HRG":"LD03Z")"},
      {"peritoneal in hospital", R"("Age":"12","RenalMod":"PD","RenalSite":"HOSP","RenalAccess":"TL")",
       R"(,"HRG":"LD12Z")"},
      // Valid records without an HRG of their own still count as grouped.
      {"error-group HRG with another label", R"("Age":"64","RenalMod":"HF","RenalSite":"HOSP")", ""},
      {"modality without an entry", R"("Age":"64","RenalMod":"XX","RenalSite":"HOSP")", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(Reply(true, c.tail), lib.Process(Request(c.episode))) << c.name;
}

TEST_F(RenalModeTest, VirusStatusesAreUpperCasedAndListedHcvHbvHiv) {
  const std::string extras = R"(,"ExtraEpisodeItems":["HBV","HCV","HIV","RenalAccess","RenalBBV"])";
  EXPECT_EQ(
      Reply(true, R"(,"HRG":"LD03Z","HBV":"NEG","HCV":"","HIV":"POS","RenalAccess":"","RenalBBV":["","NEG","POS"])"),
      lib.Process(Request(R"("Age":"64","RenalMod":"HD","RenalSite":"HOSP","HBV":"neg","HIV":"pOs")", extras)));
  // A list the request already carries keeps its elements in front.
  EXPECT_EQ(Reply(true, R"(,"HRG":"LD01Z","HBV":"","HCV":"","HIV":"","RenalAccess":"",)"
                        R"("RenalBBV":["earlier","","",""])"),
            lib.Process(Request(R"("Age":"64","RenalMod":"HD","RenalSite":"HOSP","RenalBBV":["earlier"])", extras)));
}

TEST_F(RenalModeTest, InvalidRecordsGroupToUZ01Z) {
  struct Case {
    const char* name;
    const char* episode;
    std::string errors;
  };
  const Case kCases[] = {
      {"error group UZ14", R"("Age":"64","RenalMod":"PD","RenalSite":"SAT")",
       Error("RenalMod", "UZ14 - Renal (NRD) Error", "PD")},
      {"site blank", R"("Age":"64","RenalMod":"HD")", Error("RenalSite", "is blank")},
      {"age blank", R"("RenalMod":"HD","RenalSite":"HOSP","RenalAccess":"")", Error("Age", "is blank")},
      {"modality unknown", R"("Age":"64","RenalMod":"hd","RenalSite":"HOSP")", Error("RenalMod", "is invalid", "hd")},
      {"access unknown", R"("Age":"64","RenalMod":"HD","RenalSite":"HOSP","RenalAccess":"AVX")",
       Error("RenalAccess", "is invalid", "AVX")},
      {"virus status unknown, reported upper-cased", R"("Age":"64","RenalMod":"HD","RenalSite":"HOSP","HIV":"maybe")",
       Error("HIV", "is invalid", "MAYBE")},
      {"invalid and UZ14", R"("Age":"99","RenalMod":"PD","RenalSite":"SAT")",
       Error("Age", "is invalid", "99") + "," + Error("RenalMod", "UZ14 - Renal (NRD) Error", "PD")},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Reply(false, R"(,"Errors":[)" + c.errors + R"(],"HRG":"UZ01Z")"), lib.Process(Request(c.episode)))
        << c.name;
  }
}

TEST_F(RenalModeTest, SpellWithoutRecordsIsUnsuccessful) {
  EXPECT_EQ(R"({"Success":false,"Id":"S","Episodes":[]})",
            lib.Process(R"({"Group":"NRD","Spell":{"Id":"S","Episodes":[]}})"));
}

TEST(RenalUnpreparedTest, ModeWithoutItsTableRefusesRequests) {
  PluginLibrary lib;
  const std::string dialysis = Request(R"("Age":"64","RenalMod":"HD","RenalSite":"HOSP")");
  RefdataFixture incomplete = RenalFolder(false);
  EXPECT_FALSE(lib.prepare(incomplete.Path().c_str()));
  EXPECT_EQ(
      R"({"Success":false,"Errors":[)"
      R"({"Field":"PLUGIN","Message":"Renal Processor has not been initalised","Value":"","Index":"","Section":"episode"},)"
      R"({"Field":"PLUGIN","Message":"Internal grouping processor error","Value":"","Index":"","Section":"episode"}],)"
      R"("Episodes":[{"Id":"E","Success":false}]})",
      lib.Process(dialysis));

  RefdataFixture complete = RenalFolder();
  lib.prepare(complete.Path().c_str());
  const std::string grouped = Reply(true, R"(,"HRG":"LD01Z")");
  ASSERT_EQ(grouped, lib.Process(dialysis));
  // Preparing again without the table fails and keeps the table that groups.
  EXPECT_FALSE(lib.prepare(incomplete.Path().c_str()));
  EXPECT_EQ(grouped, lib.Process(dialysis));
}

}  // namespace
}  // namespace quorvel
