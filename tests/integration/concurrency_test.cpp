// Concurrent CS_Process calls on different records must give exactly the serial answers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/plugin_library.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;

// Every example request of every mode, with a few malformed ones mixed in.
std::vector<std::string> ExampleRequests() {
  std::vector<std::string> requests;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_SOURCE_DIR "/examples", missing)) {
    if (entry.path().extension() != ".jsonl") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) requests.push_back(line);
    }
  }
  requests.push_back(R"({"Group":"XYZ","Spell":{"Id":"S","Episodes":[{"Id":"E"}]}})");
  requests.push_back("not json");
  requests.push_back(R"({"Group":"APC","Spell":{"Id":"S","Episodes":[{"Id":"E","Diagnosis":["I210"]}]}})");
  return requests;
}

TEST(ConcurrencyTest, EightThreadsGiveTheSerialReplies) {
  PluginLibrary lib;
  lib.prepare(QUORVEL_BUILD_DIR "/refdata/demo/");
  std::vector<std::string> distinct = ExampleRequests();
  const size_t kRequests = 10000;
  std::vector<std::string> serial(distinct.size());
  for (size_t i = 0; i < distinct.size(); ++i) serial[i] = lib.Process(distinct[i]);

  std::vector<std::string> replies(kRequests);
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < kRequests; i = next++) replies[i] = lib.Process(distinct[i % distinct.size()]);
    });
  }
  for (auto& thread : threads) thread.join();
  size_t mismatches = 0;
  for (size_t i = 0; i < kRequests; ++i) {
    if (replies[i] != serial[i % distinct.size()] && ++mismatches <= 5) {
      ADD_FAILURE() << "request " << distinct[i % distinct.size()] << "\nserial:     " << serial[i % distinct.size()]
                    << "\nconcurrent: " << replies[i];
    }
  }
  EXPECT_EQ(0u, mismatches);
}

}  // namespace
}  // namespace quorvel
