// Cost of grouping an admitted patient care spell through the real boundary (CS_Process on the
// demo data), beside the floor any JSON plug-in pays: a bare RapidJSON parse of the same request
// and a write of the same reply text, and beside explaining it (CS_Explain). Run: build/apc_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.h"

#include <rapidjson/stringbuffer.h>
#include "apc_spells.h"
#include "support/plugin_library.h"

namespace {

using quorvel::bench::Spell;
using quorvel::testing::PluginLibrary;

PluginLibrary& Library() {
  static std::unique_ptr<PluginLibrary> library = [] {
    auto lib = std::make_unique<PluginLibrary>();
    lib->prepare(QUORVEL_BUILD_DIR "/refdata/demo/");
    return lib;
  }();
  return *library;
}

void BM_GroupSpell(benchmark::State& state) {
  PluginLibrary& lib = Library();
  const std::string request = Spell(static_cast<int>(state.range(0)));
  std::vector<char> reply(1 << 16);
  const uint32_t length = lib.process(0, request.c_str(), reply.data(), reply.size());
  if (length == 0 || length > reply.size() || std::string(reply.data(), length).find("\"HRG\"") == std::string::npos) {
    state.SkipWithError("the demo data does not group this spell; build the demo reference folder first");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(lib.process(0, request.c_str(), reply.data(), reply.size()));
  }
  state.counters["reply_bytes"] = length;
}
BENCHMARK(BM_GroupSpell)->Arg(1)->Arg(3)->Arg(10);

// The same spells explained (CS_Explain), with the replies' size: the cost of a trace.
void BM_ExplainSpell(benchmark::State& state) {
  PluginLibrary& lib = Library();
  const std::string request = Spell(static_cast<int>(state.range(0)));
  std::vector<char> reply(1 << 20);
  const uint32_t length = lib.explain(0, request.c_str(), reply.data(), reply.size());
  if (length == 0 || length > reply.size()) {
    state.SkipWithError("no explanation");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(lib.explain(0, request.c_str(), reply.data(), reply.size()));
  }
  state.counters["reply_bytes"] = length;
}
BENCHMARK(BM_ExplainSpell)->Arg(1)->Arg(3)->Arg(10);

// Parses the request and writes the reply text this spell gets, with nothing in between.
void BM_BareParseAndWrite(benchmark::State& state) {
  PluginLibrary& lib = Library();
  const std::string request = Spell(static_cast<int>(state.range(0)));
  const std::string replyText = lib.Process(request);
  rapidjson::Document reply;
  reply.Parse(replyText.c_str());
  if (reply.HasParseError()) {
    state.SkipWithError("no reply to write");
    return;
  }
  rapidjson::StringBuffer out;
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(request.c_str());
    benchmark::DoNotOptimize(document.IsObject());
    out.Clear();
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    reply.Accept(writer);
    benchmark::DoNotOptimize(out.GetString());
  }
}
BENCHMARK(BM_BareParseAndWrite)->Arg(1)->Arg(3)->Arg(10);

}  // namespace
