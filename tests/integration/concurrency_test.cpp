// Concurrent CS_Process and CS_Explain calls on different records must give exactly the serial
// answers. The requests are every example of every mode (the golden test pins what those answers
// are), with a few malformed ones mixed in. Preparations may overlap those calls and each other:
// every call answers from one prepared folder, whole.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "support/plugin_library.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;

std::vector<std::string> ExampleRequests() {
  std::vector<std::string> requests;
  for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_SOURCE_DIR "/examples")) {
    if (entry.path().extension() != ".jsonl") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) requests.push_back(line);
    }
  }
  return requests;
}

// The "Group" of each request that names one.
std::set<std::string> Groups(const std::vector<std::string>& requests) {
  std::set<std::string> groups;
  for (const std::string& request : requests) {
    rapidjson::Document document;
    document.Parse(request.c_str());
    if (document.IsObject() && document.HasMember("Group") && document["Group"].IsString()) {
      groups.insert(document["Group"].GetString());
    }
  }
  return groups;
}

std::set<std::string> SchemaModes(const PluginLibrary& lib) {
  rapidjson::Document schema;
  schema.Parse(lib.Schema().c_str());
  std::set<std::string> modes;
  for (const auto& mode : schema["SpellEpisode"]["Modes"].GetArray()) modes.insert(mode["Name"].GetString());
  return modes;
}

TEST(ConcurrencyTest, EightThreadsGiveTheSerialRepliesAndExplanations) {
  PluginLibrary lib;
  ASSERT_TRUE(lib.prepare(QUORVEL_BUILD_DIR "/refdata/demo/")) << lib.lastError();
  std::vector<std::string> distinct = ExampleRequests();
  const std::set<std::string> modes = SchemaModes(lib);
  EXPECT_EQ(7u, modes.size());
  EXPECT_EQ(modes, Groups(distinct)) << "every mode's examples, and only modes, are grouped at once";
  distinct.push_back(R"({"Group":"XYZ","Spell":{"Id":"S","Episodes":[{"Id":"E"}]}})");
  distinct.push_back("not json");
  distinct.push_back(R"({"Group":"APC","Spell":{"Id":"S","Episodes":[{"Id":"E","Diagnosis":["I210"]}]}})");

  // Every other call explains, the first explanations (which name the tables for the trace) among
  // them, so the serial answers are taken afterwards.
  const size_t kRequests = 10000;
  auto answer = [&](size_t i) {
    const std::string& request = distinct[i % distinct.size()];
    return i % 2 == 0 ? lib.Process(request) : lib.Explain(request);
  };
  std::vector<std::string> replies(kRequests);
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < kRequests; i = next++) replies[i] = answer(i);
    });
  }
  for (auto& thread : threads) thread.join();
  const size_t cycle = 2 * distinct.size();
  std::vector<std::string> serial(cycle);
  for (size_t i = 0; i < cycle; ++i) serial[i] = answer(i);
  size_t mismatches = 0;
  for (size_t i = 0; i < kRequests; ++i) {
    if (replies[i] != serial[i % cycle] && ++mismatches <= 5) {
      ADD_FAILURE() << "request " << distinct[i % distinct.size()] << "\nserial:     " << serial[i % cycle]
                    << "\nconcurrent: " << replies[i];
    }
  }
  EXPECT_EQ(0u, mismatches);
}

// The demo folder with one trigger row changed: the hip replacement of APC-SURG-01 groups to
// HN12D instead of HN12C.
testing::RefdataFixture ChangedDemoFolder() {
  std::map<std::string, std::string> files;
  for (const char* name : {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                           "Combination.csv", "Code.csv"}) {
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR "/refdata/demo/") + name);
    std::stringstream text;
    text << in.rdbuf();
    files[name] = text.str();
  }
  std::string& triggers = files["TriggerAndRulesToHrg.csv"];
  const std::string row = "Core1,OPCS,W371,TRUE,HN12C,";
  const size_t at = triggers.find(row);
  if (at == std::string::npos) throw std::runtime_error("the demo triggers lack " + row);
  triggers.replace(at, row.size(), "Core1,OPCS,W371,TRUE,HN12D,");
  return testing::RefdataFixture(files);
}

// Threads group while two others prepare the demo folder and a changed copy of it in turn, and a
// third keeps failing to prepare a missing folder. Every reply is the serial reply of one of the
// two folders, whole; the failed preparations change nothing.
TEST(ConcurrencyTest, CallsDuringPreparationsAnswerFromOneFolderWhole) {
  PluginLibrary lib;
  const std::string demo = QUORVEL_BUILD_DIR "/refdata/demo/";
  const testing::RefdataFixture changed = ChangedDemoFolder();
  std::vector<std::string> requests = ExampleRequests();
  requests.push_back(R"({"Group":"XYZ","Spell":{"Id":"S","Episodes":[{"Id":"E"}]}})");
  auto answer = [&](size_t i) {
    const std::string& request = requests[i % requests.size()];
    return i % 2 == 0 ? lib.Process(request) : lib.Explain(request);
  };
  const size_t cycle = 2 * requests.size();
  std::vector<std::string> serial[2];
  for (int folder = 0; folder < 2; ++folder) {
    ASSERT_TRUE(lib.prepare(folder == 0 ? demo.c_str() : changed.Path().c_str())) << lib.lastError();
    for (size_t i = 0; i < cycle; ++i) serial[folder].push_back(answer(i));
  }
  size_t differing = 0;
  for (size_t i = 0; i < cycle; ++i) differing += serial[0][i] != serial[1][i];
  ASSERT_GT(differing, 0u) << "the changed row must change some reply";
  const std::string schema = lib.Schema();

  std::atomic<bool> preparing{true};
  std::atomic<int> failedPreparations{0};
  std::vector<std::thread> preparers;
  for (int t = 0; t < 2; ++t) {
    preparers.emplace_back([&, t] {
      for (int round = 0; round < 8; ++round) {
        if (!lib.prepare(((round + t) % 2 == 0 ? demo : changed.Path()).c_str())) ++failedPreparations;
      }
    });
  }
  std::thread failing([&] {
    while (preparing) {
      if (lib.prepare("/nonexistent/quorvel/")) ++failedPreparations;
    }
  });
  std::atomic<size_t> mismatches{0};
  std::atomic<size_t> calls{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 6; ++t) {
    callers.emplace_back([&, t] {
      for (size_t i = static_cast<size_t>(t); preparing; i += 6) {
        const std::string reply = answer(i);
        if (reply != serial[0][i % cycle] && reply != serial[1][i % cycle] && ++mismatches <= 3) {
          ADD_FAILURE() << "request " << requests[i % requests.size()] << "\nreply: " << reply;
        }
        if ((i / 6) % 10 == 0 && lib.Schema() != schema) ++mismatches;
        ++calls;
      }
    });
  }
  for (auto& thread : preparers) thread.join();
  preparing = false;
  failing.join();
  for (auto& thread : callers) thread.join();
  EXPECT_EQ(0, failedPreparations.load()) << "every preparation of the two folders succeeds, none of the missing one";
  EXPECT_EQ(0u, mismatches.load()) << "of " << calls.load() << " calls";
  // Whatever the order, the last preparation's folder answers.
  ASSERT_TRUE(lib.prepare(changed.Path().c_str()));
  for (size_t i = 0; i < cycle; ++i) EXPECT_EQ(serial[1][i], answer(i));
}

}  // namespace
}  // namespace quorvel
