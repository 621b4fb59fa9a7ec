// The non-admitted consultations mode as a host sees it: a record without episodes over the demo
// reference data, and a reference folder that the mode cannot be prepared from. The replies to
// examples/nac.jsonl are pinned by the golden test.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/plugin_library.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;
using testing::RefdataFixture;

const char* const kReferenceFiles[] = {"ValidationLists.csv",      "Lists.csv",       "RuleDefs.csv",
                                       "TriggerAndRulesToHrg.csv", "Combination.csv", "Code.csv"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The plaintext demo reference files, each passed through edit (file name, text) first, for
// folders that differ from the demo folder the build enciphers.
std::map<std::string, std::string> DemoFiles(
    const std::function<std::string(const std::string&, const std::string&)>& edit = {}) {
  std::map<std::string, std::string> files;
  for (const char* name : kReferenceFiles) {
    std::string text = ReadFile(std::string(QUORVEL_SOURCE_DIR "/refdata/demo/") + name);
    files[name] = edit ? edit(name, text) : text;
  }
  return files;
}

std::vector<std::string> ExampleRequests() {
  std::istringstream in(ReadFile(QUORVEL_SOURCE_DIR "/examples/nac.jsonl"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class NacDemoTest : public ::testing::Test {
 protected:
  // Other modes may fail their own preparation; only this mode's replies are judged.
  void SetUp() override { lib.prepare(QUORVEL_BUILD_DIR "/refdata/demo/"); }

  PluginLibrary lib;
};

TEST_F(NacDemoTest, RecordWithoutEpisodesStaysInvalid) {
  EXPECT_EQ(R"({"Success":false,"Id":"E","Episodes":[]})", lib.Process(R"({"Group":"NAC","Spell":{"Id":"E"}})"));
}

// Without "Core6" the mode cannot be prepared, and it says so rather than group without an
// alternative HRG.
TEST(NacUnpreparedTest, ModeWithoutItsTablesRefusesToGroup) {
  RefdataFixture lacking(DemoFiles([](const std::string& name, const std::string& text) {
    if (name != "TriggerAndRulesToHrg.csv") return text;
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Core6,", 0) != 0) kept += line + "\n";
    }
    return kept;
  }));
  PluginLibrary lib;
  EXPECT_FALSE(lib.prepare(lacking.Path().c_str()));
  EXPECT_STREQ(
      "NAC cannot be prepared: TriggerAndRulesToHrg.csv.enc has no trigger table \"Core6\" with trigger kind "
      "\"MAINSPEF\"",
      lib.lastError());
  EXPECT_EQ(R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"NAC Processor has not been initalised",)"
            R"("Value":"","Index":"","Section":"episode"},{"Field":"PLUGIN","Message":)"
            R"("Internal grouping processor error","Value":"","Index":"","Section":"episode"}],)"
            R"("Episodes":[{"Id":"1","Success":false}]})",
            lib.Process(ExampleRequests().front()));
}

}  // namespace
}  // namespace quorvel
