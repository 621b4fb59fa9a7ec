// Cost of one emergency attendance and one renal record through CS_Process (parse, group, write),
// over the example requests and the demo reference data, with the library loaded as a host loads it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/plugin_library.h"

namespace quorvel {
namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The library prepared with the demo data, shared by the benchmarks of this program.
const testing::PluginLibrary& DemoLibrary() {
  static testing::PluginLibrary* library = [] {
    auto* lib = new testing::PluginLibrary;
    lib->prepare(QUORVEL_BUILD_DIR "/refdata/demo/");
    return lib;
  }();
  return *library;
}

void GroupExamples(benchmark::State& state, const char* file) {
  const testing::PluginLibrary& lib = DemoLibrary();
  std::vector<std::string> requests = ReadLines(std::string(QUORVEL_SOURCE_DIR "/examples/") + file);
  if (requests.empty()) {
    state.SkipWithError("no example requests");
    return;
  }
  std::vector<char> reply(1 << 14);
  size_t next = 0;
  for (auto _ : state) {
    const std::string& request = requests[next];
    next = next + 1 == requests.size() ? 0 : next + 1;
    benchmark::DoNotOptimize(lib.process(0, request.c_str(), reply.data(), reply.size()));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EmAttendance(benchmark::State& state) { GroupExamples(state, "em.jsonl"); }
void BM_RenalRecord(benchmark::State& state) { GroupExamples(state, "nrd.jsonl"); }

BENCHMARK(BM_EmAttendance);
BENCHMARK(BM_RenalRecord);

}  // namespace
}  // namespace quorvel
