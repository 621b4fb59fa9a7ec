// Heap allocations per CS_Process call in steady state: every example request of every mode (on
// the demo data) and the generated admitted care requests on the large synthetic folder are each
// answered once to warm up, then again while this thread's allocations are counted. A call may
// take at most two; a request that takes more is named with its count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/allocation_counter.h"
#include "support/plugin_library.h"

namespace quorvel {
namespace {

using testing::AllocationCounter;
using testing::PluginLibrary;

constexpr int64_t kMostPerCall = 2;

std::vector<std::string> RequestsOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  EXPECT_TRUE(in) << "cannot read " << file;
  std::vector<std::string> requests;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) requests.push_back(line);
  return requests;
}

// The requests of files that took more than kMostPerCall allocations, at most a few reported.
void ExpectFewAllocations(const std::string& folder, const std::vector<std::filesystem::path>& files) {
  PluginLibrary lib;
  lib.setReferenceKey(nullptr);
  ASSERT_TRUE(lib.prepare(folder.c_str())) << lib.lastError();
  std::vector<char> reply(1 << 20);
  int over = 0;
  for (const std::filesystem::path& file : files) {
    const std::vector<std::string> requests = RequestsOf(file);
    ASSERT_FALSE(requests.empty()) << file;
    for (const std::string& request : requests) {
      lib.process(0, request.c_str(), reply.data(), reply.size());
      int64_t count = 0;
      {
        AllocationCounter counter;
        lib.process(0, request.c_str(), reply.data(), reply.size());
        count = counter.Count();
      }
      if (count > kMostPerCall && ++over <= 5)
        ADD_FAILURE() << file.filename() << ": " << count << " allocations for " << request.substr(0, 300);
    }
  }
  EXPECT_EQ(0, over);
}

TEST(AllocationTest, EveryExampleRequestOfEveryModeTakesAtMostTwoAllocations) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_SOURCE_DIR "/examples"))
    if (entry.path().extension() == ".jsonl") files.push_back(entry.path());
  ASSERT_GE(files.size(), 7u) << "an example file per mode";
  ExpectFewAllocations(QUORVEL_BUILD_DIR "/refdata/demo/", files);
}

TEST(AllocationTest, AdmittedCareOnTheLargeFolderTakesAtMostTwoAllocations) {
  const std::filesystem::path large = QUORVEL_BUILD_DIR "/synthetic/large";
  ExpectFewAllocations((large / "refdata/").string(), {large / "mixed.jsonl", large / "three.jsonl"});
}

}  // namespace
}  // namespace quorvel
