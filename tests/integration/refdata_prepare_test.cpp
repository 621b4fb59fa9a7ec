// Load errors as a host sees them: CS_Prepare returns false and CS_LastError holds the message.
#include <gtest/gtest.h>

#include <string>

#include "support/plugin_library.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;
using testing::RefdataFixture;

constexpr const char* kTriggerHeader = "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label\n";

TEST(RefdataPrepareTest, LoadErrorMessagesReachTheHost) {
  struct Case {
    std::map<std::string, std::string> files;
    const char* message;
  };
  const std::string rule = "T,True,,,,,\n";
  const Case kCases[] = {
      {{{"Lists.csv", "Rank,A,x1\n"}}, "ImportLists - bad integer 'x1'"},
      {{{"RuleDefs.csv", "R,True,P,x1,1,,\n"}}, "InputRules - bad integer 'x1'"},
      {{{"RuleDefs.csv", "R,DataItemInList,Procedure,1,1,,Nowhere\n"}},
       "InputRules - Rule list missing from list database"},
      {{{"RuleDefs.csv", rule}, {"TriggerAndRulesToHrg.csv", std::string(kTriggerHeader) + "S,K,V,Nope,AA01A,,T,\n"}},
       "ImportTriggers  - Rule missing from table"},
      {{{"RuleDefs.csv", rule}, {"TriggerAndRulesToHrg.csv", std::string(kTriggerHeader) + "S,K,V,T,AA01A,,Nope,\n"}},
       "ImportTriggers - Gate rule missing from table"},
      {{{"RuleDefs.csv", rule}, {"Combination.csv", "Procedure,RuleId,Replacement\nH011,Nope,H012\n"}},
       "ImportCombination - Rule missing from table"},
  };
  PluginLibrary plugin;
  for (const Case& c : kCases) {
    RefdataFixture fixture(c.files);
    EXPECT_FALSE(plugin.prepare(fixture.Path().c_str())) << c.message;
    EXPECT_STREQ(c.message, plugin.lastError()) << c.message;
  }
  // A preparation that raises no load error clears the message.
  RefdataFixture good({{"RuleDefs.csv", rule}});
  plugin.prepare(good.Path().c_str());
  EXPECT_STREQ("", plugin.lastError());
}

TEST(RefdataPrepareTest, KeySettingChoosesHowFilesAreDeciphered) {
  // Enciphered under another key, the bad row reads as noise until that key is set.
  RefdataFixture fixture({{"RuleDefs.csv", "R,True,P,x1,1,,\n"}}, {}, "another key");
  PluginLibrary plugin;
  plugin.prepare(fixture.Path().c_str());
  EXPECT_STREQ("", plugin.lastError());
  EXPECT_EQ(1, plugin.setReferenceKey("another key"));
  EXPECT_FALSE(plugin.prepare(fixture.Path().c_str()));
  EXPECT_STREQ("InputRules - bad integer 'x1'", plugin.lastError());
  plugin.setReferenceKey(nullptr);
  plugin.prepare(fixture.Path().c_str());
  EXPECT_STREQ("", plugin.lastError());
}

}  // namespace
}  // namespace quorvel
