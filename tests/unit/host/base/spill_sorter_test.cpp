// The spilling sort: records come back in key order, every one of them, whether they stay in
// memory, spill to a few runs or to more runs than are merged at once; nothing is left in the
// folder.
#include "host/base/spill_sorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::host {
namespace {

TEST(SpillSorterTest, EveryRecordComesBackInKeyOrderWhateverTheBudget) {
  std::mt19937 random(7);
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < 20000; ++i) {
    std::string key = std::to_string(random() % 1000000) + "#" + std::to_string(i);
    records.emplace_back(key, std::string(random() % 40, static_cast<char>('a' + i % 26)) + key);
  }
  records.emplace_back(std::string("\0\xFF", 2), "");  // bytes of any value, an empty value
  std::vector<std::pair<std::string, std::string>> sorted = records;
  std::sort(sorted.begin(), sorted.end());

  const std::string folder = (std::filesystem::temp_directory_path() / "quorvel_spill_sorter_test").string();
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    uint64_t budget;
    bool spills;
  };
  const Case kCases[] = {
      {"held in memory", uint64_t{64} << 20, false},
      {"a few runs", 512 << 10, true},
      {"more runs than are merged at once", 8 << 10, true},
  };
  for (const Case& c : kCases) {
    SpillSorter sorter(c.budget, folder);
    for (const auto& [key, value] : records) sorter.Add(key, value);
    sorter.Finish();
    EXPECT_EQ(c.spills, sorter.Runs() > 0) << c.name;
    std::vector<std::pair<std::string, std::string>> back;
    std::string_view key, value;
    while (sorter.Next(key, value)) back.emplace_back(key, value);
    EXPECT_EQ(sorted, back) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.name << ": the runs have no names";
  }
  std::filesystem::remove_all(folder);
}

TEST(SpillSorterTest, AFolderThatCannotHoldTheRunsSaysWhere) {
  SpillSorter sorter(64 << 10, "/nonexistent/folder");
  try {
    for (int i = 0; i < 10000; ++i) sorter.Add(std::to_string(i), std::string(100, 'x'));
    FAIL() << "the records were held beyond the budget";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(0u, std::string(e.what()).find("cannot make the sort's temporary file in /nonexistent/folder: "))
        << e.what();
  }
}

}  // namespace
}  // namespace quorvel::host
