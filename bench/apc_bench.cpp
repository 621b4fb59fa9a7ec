// Cost of grouping admitted patient care spells through the real boundary (CS_Process), beside the
// floor any JSON plug-in pays: a bare RapidJSON parse of the same requests and a write of the same
// reply texts; and beside explaining them (CS_Explain). On the demo data: the benchmark spells of 1,
// 3 and 10 episodes and the example spells. On the large synthetic folder the build generates
// (build/synthetic/large/): its mix of 1 to 5 episodes, its spells of three episodes and its spells
// of one episode, taken in turn; and two of those sets on one and on eight threads at once.
// QUORVEL_BENCH_PLUGIN names another plug-in to measure (a build of an earlier commit, say);
// bench/run_apc_bench runs two side by side and prints the ratios.
// Run: build/apc_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"

#include <rapidjson/stringbuffer.h>
#include "apc_spells.h"
#include "support/plugin_library.h"

namespace {

using quorvel::bench::Spell;
using quorvel::testing::PluginLibrary;

const std::string kDemoFolder = QUORVEL_BUILD_DIR "/refdata/demo/";
const std::string kLargeFolder = QUORVEL_BUILD_DIR "/synthetic/large/refdata/";

// The plug-in, prepared with the folder the running benchmark needs (one folder at a time). Threads
// of one benchmark all need the same folder.
PluginLibrary& Library(const std::string& folder) {
  static std::mutex mutex;
  static std::unique_ptr<PluginLibrary> library;
  static std::string prepared;
  const std::lock_guard<std::mutex> lock(mutex);
  if (!library) {
    const char* path = std::getenv("QUORVEL_BENCH_PLUGIN");
    library = std::make_unique<PluginLibrary>(path && *path ? path : QUORVEL_BUILD_DIR "/libquorvel.so");
    library->setReferenceKey(nullptr);
  }
  if (prepared != folder) {
    prepared = library->prepare(folder.c_str()) ? folder : std::string();
  }
  return *library;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// A set of requests and the folder they are grouped on.
struct RequestSet {
  std::string folder;
  std::vector<std::string> requests;
};

RequestSet Demo(int episodes) { return {kDemoFolder, {Spell(episodes)}}; }
RequestSet DemoExamples() { return {kDemoFolder, ReadLines(QUORVEL_SOURCE_DIR "/examples/apc.jsonl")}; }
RequestSet Large(const char* file) {
  return {kLargeFolder, ReadLines(QUORVEL_BUILD_DIR "/synthetic/large/" + std::string(file))};
}

// The sets every benchmark below runs over, by the name it shows.
struct NamedSet {
  const char* name;
  RequestSet (*make)();
};
const NamedSet kSets[] = {
    {"demo_1", [] { return Demo(1); }},
    {"demo_3", [] { return Demo(3); }},
    {"demo_10", [] { return Demo(10); }},
    {"demo_examples", DemoExamples},
    {"large_mixed", [] { return Large("mixed.jsonl"); }},
    {"large_three", [] { return Large("three.jsonl"); }},
    {"large_one", [] { return Large("one.jsonl"); }},
};

bool Ready(benchmark::State& state, const RequestSet& set, PluginLibrary& lib) {
  if (set.requests.empty()) {
    state.SkipWithError("no requests; build the synthetic folders first (cmake --build build)");
    return false;
  }
  const std::string reply = lib.Process(set.requests.front());
  if (reply.find("\"Episodes\"") == std::string::npos) {
    state.SkipWithError(("the plug-in does not prepare " + set.folder).c_str());
    return false;
  }
  return true;
}

// Each iteration groups the next request of the set, so a time per iteration is a time per spell.
void Group(benchmark::State& state, const NamedSet& named, PluginLibrary::ProcessFn PluginLibrary::*call) {
  const RequestSet set = named.make();
  PluginLibrary& lib = Library(set.folder);
  if (!Ready(state, set, lib)) return;
  std::vector<char> reply(1 << 20);
  size_t next = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    bytes += (lib.*call)(0, set.requests[next].c_str(), reply.data(), reply.size());
    if (++next == set.requests.size()) next = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["reply_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_Process(benchmark::State& state, const NamedSet& named) { Group(state, named, &PluginLibrary::process); }
// The same on several threads at once: a time per spell that stays as on one thread shows that the
// calls share nothing they write.
void BM_ProcessThreads(benchmark::State& state, const NamedSet& named) { BM_Process(state, named); }
void BM_Explain(benchmark::State& state, const NamedSet& named) { Group(state, named, &PluginLibrary::explain); }

// Parses each request and writes the reply text it gets, with nothing in between.
void BM_BareParseAndWrite(benchmark::State& state, const NamedSet& named) {
  const RequestSet set = named.make();
  PluginLibrary& lib = Library(set.folder);
  if (!Ready(state, set, lib)) return;
  std::vector<std::unique_ptr<rapidjson::Document>> replies;
  for (const std::string& request : set.requests) {
    auto reply = std::make_unique<rapidjson::Document>();
    reply->Parse(lib.Process(request).c_str());
    if (reply->HasParseError()) {
      state.SkipWithError("a reply is not JSON");
      return;
    }
    replies.push_back(std::move(reply));
  }
  rapidjson::StringBuffer out;
  size_t next = 0;
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(set.requests[next].c_str());
    benchmark::DoNotOptimize(document.IsObject());
    out.Clear();
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    replies[next]->Accept(writer);
    benchmark::DoNotOptimize(out.GetString());
    if (++next == set.requests.size()) next = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

const int kRegistered = [] {
  for (const NamedSet& set : kSets) {
    benchmark::RegisterBenchmark((std::string("BM_Process/") + set.name).c_str(), BM_Process, set);
    benchmark::RegisterBenchmark((std::string("BM_BareParseAndWrite/") + set.name).c_str(), BM_BareParseAndWrite, set);
  }
  for (const NamedSet& set : kSets) {
    benchmark::RegisterBenchmark((std::string("BM_Explain/") + set.name).c_str(), BM_Explain, set);
  }
  for (const NamedSet& set : {kSets[1], kSets[4]}) {
    benchmark::RegisterBenchmark((std::string("BM_ProcessThreads/") + set.name).c_str(), BM_ProcessThreads, set)
        ->Threads(1)
        ->Threads(8)
        ->UseRealTime();
  }
  return 0;
}();

}  // namespace
