// Why a preparation failed, as a host sees it: CS_Prepare returns false and CS_LastError says what
// was wrong with the folder, a file, the key, the data or a mode.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "support/plugin_library.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;
using testing::RefdataFixture;

constexpr const char* kTriggerHeader = "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label\n";

// The demo plaintext with edit applied to each file's text, enciphered into a fixture.
RefdataFixture EditedDemo(const std::function<std::string(const std::string&, const std::string&)>& edit) {
  std::map<std::string, std::string> files;
  for (const char* name : {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                           "Combination.csv", "Code.csv"}) {
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR "/refdata/demo/") + name);
    std::stringstream text;
    text << in.rdbuf();
    files[name] = edit(name, text.str());
  }
  return RefdataFixture(files);
}

// text without its lines that begin with prefix.
std::string WithoutLines(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0) kept += line + "\n";
  }
  return kept;
}

TEST(RefdataPrepareTest, EveryFailedPreparationSaysWhy) {
  RefdataFixture demo = EditedDemo([](const std::string&, const std::string& text) { return text; });
  const std::string dir = demo.Path();  // ends with '/'
  const std::string bare = dir.substr(0, dir.size() - 1);
  // Damaged copies of the demo folder, each in a folder of its own.
  RefdataFixture withoutCombination = EditedDemo([](const std::string&, const std::string& text) { return text; });
  std::filesystem::remove(withoutCombination.Path() + "Combination.csv.enc");
  RefdataFixture listsAFolder = EditedDemo([](const std::string&, const std::string& text) { return text; });
  std::filesystem::remove(listsAFolder.Path() + "Lists.csv.enc");
  std::filesystem::create_directory(listsAFolder.Path() + "Lists.csv.enc");
  // Opens, but every read fails (reading a process's memory at offset 0 is an input/output error).
  RefdataFixture rulesUnreadable = EditedDemo([](const std::string&, const std::string& text) { return text; });
  std::filesystem::remove(rulesUnreadable.Path() + "RuleDefs.csv.enc");
  std::filesystem::create_symlink("/proc/self/mem", rulesUnreadable.Path() + "RuleDefs.csv.enc");
  RefdataFixture withoutNccHierarchy = EditedDemo([](const std::string& name, const std::string& text) {
    return name == "Lists.csv" ? WithoutLines(text, "NCCHier,") : text;
  });
  RefdataFixture withoutBurnsDefault = EditedDemo([](const std::string& name, const std::string& text) {
    return name == "TriggerAndRulesToHrg.csv" ? WithoutLines(text, "Core7,Default,0,") : text;
  });
  RefdataFixture badInteger({{"Lists.csv", "Rank,A,x1\n"}});

  struct Case {
    const char* name;
    const char* folder;  // nullptr: a null pointer
    const char* key;     // nullptr: the default key
    std::string message;
  };
  const std::string absent = dir + "absent/";
  const std::string codeFile = dir + "Code.csv.enc/";
  const Case kCases[] = {
      {"no folder", nullptr, nullptr, "no reference folder was given (the folder is a null pointer)"},
      {"empty folder text", "", nullptr,
       "the reference folder given is an empty text (give the folder, ending with '/')"},
      {"folder missing", absent.c_str(), nullptr, "reference folder " + absent + " does not exist"},
      {"not a folder", codeFile.c_str(), nullptr, dir + "Code.csv.enc is not a folder"},
      {"no trailing separator", bare.c_str(), nullptr,
       "reference folder " + bare + " does not end with '/': the file names are appended to it as given, as in " +
           bare + "ValidationLists.csv.enc"},
      {"file missing", withoutCombination.Path().c_str(), nullptr,
       withoutCombination.Path() + " lacks Combination.csv.enc"},
      {"file is a folder", listsAFolder.Path().c_str(), nullptr,
       listsAFolder.Path() + "Lists.csv.enc is a folder, not a file"},
      {"file unreadable", rulesUnreadable.Path().c_str(), nullptr,
       rulesUnreadable.Path() + "RuleDefs.csv.enc could not be read: Input/output error"},
      {"wrong key", dir.c_str(), "not the demo key",
       "no row of the reference files reads under the key (they decipher to noise): is the key right?"},
      {"load error", badInteger.Path().c_str(), nullptr, "ImportLists - bad integer 'x1'"},
      {"a mode's list missing", withoutNccHierarchy.Path().c_str(), nullptr,
       "NCC cannot be prepared: Lists.csv.enc has no list \"NCCHier\""},
      {"a mode's table missing", withoutBurnsDefault.Path().c_str(), nullptr,
       "APC cannot be prepared: TriggerAndRulesToHrg.csv.enc has no trigger table \"Core7\" with trigger kind "
       "\"Default\""},
  };
  for (const Case& c : kCases) {
    PluginLibrary plugin;
    plugin.setReferenceKey(c.key);
    EXPECT_FALSE(plugin.prepare(c.folder)) << c.name;
    EXPECT_EQ(c.message, plugin.lastError()) << c.name;
  }
}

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
  // A preparation that succeeds clears the message.
  ASSERT_TRUE(plugin.prepare(QUORVEL_BUILD_DIR "/refdata/demo/"));
  EXPECT_STREQ("", plugin.lastError());
}

TEST(RefdataPrepareTest, KeySettingChoosesHowFilesAreDeciphered) {
  // Enciphered under another key, the bad row reads as noise until that key is set.
  RefdataFixture fixture({{"RuleDefs.csv", "R,True,P,x1,1,,\n"}}, {}, "another key");
  PluginLibrary plugin;
  auto readTheBadRow = [&] { return std::string(plugin.lastError()).find("bad integer") != std::string::npos; };
  EXPECT_FALSE(plugin.prepare(fixture.Path().c_str()));
  EXPECT_FALSE(readTheBadRow()) << plugin.lastError();
  EXPECT_EQ(1, plugin.setReferenceKey("another key"));
  EXPECT_FALSE(plugin.prepare(fixture.Path().c_str()));
  EXPECT_STREQ("InputRules - bad integer 'x1'", plugin.lastError());
  plugin.setReferenceKey(nullptr);
  EXPECT_FALSE(plugin.prepare(fixture.Path().c_str()));
  EXPECT_FALSE(readTheBadRow()) << plugin.lastError();
}

}  // namespace
}  // namespace quorvel
