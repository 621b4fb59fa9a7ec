// Concurrent CS_Process and CS_Explain calls on different records must give exactly the serial
// answers. The requests are every example of every mode (the golden test pins what those answers
// are), with a few malformed ones mixed in.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "support/plugin_library.h"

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

}  // namespace
}  // namespace quorvel
