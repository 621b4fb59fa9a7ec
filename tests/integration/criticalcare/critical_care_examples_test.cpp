// The example requests of the critical care modes over the demo reference data, through the
// plug-in boundary: each groups to the HRGs its record was written for, and grouping them on many
// threads at once gives the same replies as one by one.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/criticalcare/reply_view.h"
#include "support/plugin_library.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;
using testing::RefdataFixture;
using testing::ReplyView;

// The demo reference files as the source tree holds them, enciphered afresh.
RefdataFixture DemoFolder() {
  std::map<std::string, std::string> files;
  for (const char* name : {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                           "Combination.csv", "Code.csv"}) {
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR "/refdata/demo/") + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    files[name] = text.str();
  }
  return RefdataFixture(files);
}

std::vector<std::string> ExampleLines() {
  std::vector<std::string> lines;
  for (const char* name : {"acc", "pcc", "ncc"}) {
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR "/examples/") + name + ".jsonl");
    EXPECT_TRUE(in) << name << ".jsonl";
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
  }
  return lines;
}

// The HRG of every episode joined by "|", and whether the spell succeeded.
struct Expected {
  bool success;
  const char* hrgs;
};

const std::map<std::string, Expected> kExpected = {
    {"ACC-0001", {true, "XC04Z"}},
    {"ACC-0002", {true, "XC03Z"}},
    {"ACC-0003", {true, "XC07Z"}},
    {"ACC-0004", {true, "XC01Z"}},
    {"ACC-0005", {true, "XC06Z"}},
    {"ACC-0006", {true, "XC05Z"}},
    {"ACC-0007", {true, "XC06Z"}},
    {"ACC-0008", {false, "UZ01Z"}},
    {"ACC-0009", {false, "UZ01Z"}},
    {"ACC-0010", {false, "UZ01Z"}},
    {"PCC-0001", {true, "XB03Z|XB03Z|XB04Z|XB06Z"}},
    {"PCC-0002", {true, "XB02Z|XB05Z|XB06Z"}},
    {"PCC-0003", {true, "XB01Z|XB01Z|XB01Z|XB01Z|XB01Z|XB01Z|XB01Z|XB07Z|XB02Z"}},
    {"PCC-0004", {true, "XB02Z|XB02Z|XB02Z"}},
    {"PCC-0005", {false, "UZ01Z|UZ01Z|XB07Z"}},
    {"PCC-0006", {false, "UZ01Z|XB06Z"}},
    {"NCC-0001", {true, "XA01Z|XA01Z|XA02Z|XA02Z|XA02Z"}},
    {"NCC-0002", {true, "XA03Z|XA05Z"}},
    {"NCC-0003", {true, "XA01Z|XA04Z|XA02Z|XA04Z"}},
    {"NCC-0004", {true, "XA02Z|XA01Z"}},
    {"NCC-0005", {true, "UZ01Z"}},
    {"NCC-0006", {true, "UZ01Z"}},
    {"NCC-0007", {true, "UZ01Z|UZ01Z|UZ01Z"}},
};

std::string Hrgs(const ReplyView& reply) {
  std::string joined;
  for (size_t i = 0; i < reply.EpisodeCount(); ++i) joined += (i ? "|" : "") + reply.Field(i, "HRG");
  return joined;
}

TEST(CriticalCareExamplesTest, GroupOverTheDemoData) {
  RefdataFixture demo = DemoFolder();
  PluginLibrary lib;
  lib.prepare(demo.Path().c_str());
  std::vector<std::string> lines = ExampleLines();
  ASSERT_EQ(kExpected.size(), lines.size());
  for (const std::string& line : lines) {
    ReplyView reply(lib.Process(line));
    auto found = kExpected.find(line.substr(line.find("\"Id\":\"") + 6, 8));
    ASSERT_NE(kExpected.end(), found) << line;
    EXPECT_EQ(found->second.success, reply.SpellSuccess()) << found->first;
    EXPECT_EQ(found->second.hrgs, Hrgs(reply)) << found->first;
  }
}

TEST(CriticalCareExamplesTest, ErrorGroupsOverTheDemoData) {
  RefdataFixture demo = DemoFolder();
  PluginLibrary lib;
  lib.prepare(demo.Path().c_str());
  std::vector<std::string> lines = ExampleLines();
  auto reply = [&](const char* id) {
    for (const std::string& line : lines) {
      if (line.find(std::string("\"Id\":\"") + id + "\"") != std::string::npos) return lib.Process(line);
    }
    return std::string("no example ") + id;
  };
  EXPECT_EQ(R"({"Success":false,"Id":"ACC-0008","Episodes":[{"Id":"1","Success":false,"Errors":[{"Field":)"
            R"("ACC_CCUF","Message":"UZ13 - ACC grouping error","Value":"90","Index":""}],"HRG":"UZ01Z",)"
            R"("Calc_CC_Days":"3"}]})",
            reply("ACC-0008"));
  EXPECT_EQ(R"({"Success":true,"Id":"NCC-0005","Episodes":[{"Id":"1","Success":false,"Errors":[{"Field":"CCAC",)"
            R"("Message":"UZ11 - Neonatal Critical Care Error","Value":"02","Index":"0"}],"HRG":"UZ01Z"}]})",
            reply("NCC-0005"));
  EXPECT_EQ(R"({"Success":true,"Id":"NCC-0006","Episodes":[{"Id":"1","Success":false,"Errors":[{"Field":"CCAC",)"
            R"("Message":"UZ21 - CCAC Inappropriate for NCC","Value":"52","Index":"1"}],"HRG":"UZ01Z"}]})",
            reply("NCC-0006"));
}

TEST(CriticalCareExamplesTest, ManyThreadsGiveTheSameReplies) {
  RefdataFixture demo = DemoFolder();
  PluginLibrary lib;
  lib.prepare(demo.Path().c_str());
  std::vector<std::string> lines = ExampleLines();
  std::vector<std::string> expected;
  for (const std::string& line : lines) expected.push_back(lib.Process(line));

  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the lines from its own starting point, so different records overlap.
        for (size_t i = 0; i < lines.size(); ++i) {
          size_t k = (i + t * 3) % lines.size();
          std::string reply = lib.Process(lines[k]);
          if (reply != expected[k]) seen[t].push_back(reply);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(seen[t].empty()) << "thread " << t << ": " << seen[t].front();
}

}  // namespace
}  // namespace quorvel
