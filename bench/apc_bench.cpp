// Cost of grouping an admitted patient care spell through the real boundary (CS_Process on the
// demo data), beside the floor any JSON plug-in pays: a bare RapidJSON parse of the same request
// and a write of the same reply text. Run: build/apc_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.h"

#include <rapidjson/stringbuffer.h>
#include "support/plugin_library.h"

namespace {

using quorvel::testing::PluginLibrary;

std::string Episode(int id, const char* diagnoses, const char* procedures, const char* extra) {
  return std::string("{\"Id\":\"") + std::to_string(id) +
         "\",\"PROCODET\":\"RZZ\",\"Age\":\"67\",\"SEX\":\"1\",\"CLASSPAT\":\"1\",\"ADMISORC\":\"19\","
         "\"ADMIMETH\":\"21\",\"MAINSPEF\":\"320\",\"TRETSPEF\":\"320\",\"NEOCARE\":\"8\",\"EpiDur\":\"4\"," +
         extra + "\"Diagnosis\":[" + diagnoses + "],\"Procedure\":[" + procedures + "]}";
}

// A spell of n episodes: chest pain, then coronary bypass with critical care, then recovery with
// rehabilitation and imaging, repeated.
std::string Spell(int n) {
  std::string request = "{\"Group\":\"APC\",\"Spell\":{\"Id\":\"BENCH\",\"Episodes\":[";
  for (int i = 1; i <= n; ++i) {
    const bool last = i == n;
    const char* discharge = last ? "\"DISMETH\":\"1\",\"DISDEST\":\"19\"," : "\"DISMETH\":\"8\",\"DISDEST\":\"98\",";
    std::string episode;
    switch ((i - 1) % 3) {
      case 0:
        episode = Episode(i, "\"R074\"", "", discharge);
        break;
      case 1:
        episode = Episode(i, "\"I210\",\"I10X\",\"E119\"", "\"K401\",\"Y751\"",
                          (std::string(discharge) + "\"CRITICALCAREDAYS\":\"2\",").c_str());
        break;
      default:
        episode = Episode(i, "\"I251\",\"E119\"", "\"U071\",\"U502\"",
                          (std::string(discharge) + "\"REHABILITATIONDAYS\":\"2\",").c_str());
        break;
    }
    request += (i > 1 ? "," : "") + episode;
  }
  return request + "]}}";
}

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
