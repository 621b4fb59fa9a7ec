// What the command's checks of a JSON-lines request cost per line, beside the grouping itself
// (some 11 us a record on one thread): the check of what may be sent that every way in runs before
// the plug-in (RequestText: NUL, escaped NUL, UTF-8), its UTF-8 part alone, RapidJSON's validating
// parse (kParseValidateEncodingFlag, another way to the UTF-8 answer), and the scan for values of
// the wrong type the command runs after. Over the example requests.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/utf8_text.h"
#include "host/intake/request_text.h"
#include "host/intake/wrong_type_scanner.h"
#include "host/plugin/schema_info.h"

namespace {

std::vector<std::string> ExampleLines() {
  std::vector<std::string> lines;
  for (const char* name : {"apc", "nac", "em", "acc", "pcc", "ncc", "nrd"}) {
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR "/examples/") + name + ".jsonl");
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
  }
  return lines;
}

void Count(benchmark::State& state, const std::vector<std::string>& lines) {
  size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_OwnUtf8Check(benchmark::State& state) {
  const std::vector<std::string> lines = ExampleLines();
  for (auto _ : state) {
    for (const std::string& line : lines) benchmark::DoNotOptimize(quorvel::Utf8Text::FindInvalid(line));
  }
  Count(state, lines);
}
BENCHMARK(BM_OwnUtf8Check);

void BM_RequestTextRefusal(benchmark::State& state) {
  const std::vector<std::string> lines = ExampleLines();
  for (auto _ : state) {
    for (const std::string& line : lines) benchmark::DoNotOptimize(quorvel::host::RequestText::Refusal(line));
  }
  Count(state, lines);
}
BENCHMARK(BM_RequestTextRefusal);

void BM_RapidJsonValidatingParse(benchmark::State& state) {
  const std::vector<std::string> lines = ExampleLines();
  quorvel::json::Reader reader;
  rapidjson::BaseReaderHandler<> handler;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      rapidjson::StringStream in(line.c_str());
      benchmark::DoNotOptimize(reader.Parse<rapidjson::kParseValidateEncodingFlag>(in, handler));
    }
  }
  Count(state, lines);
}
BENCHMARK(BM_RapidJsonValidatingParse);

void BM_WrongTypeScan(benchmark::State& state) {
  const std::vector<std::string> lines = ExampleLines();
  quorvel::host::SchemaInfo schema;
  std::string error;
  // The field types of the demo schema: the names that matter to the scan.
  schema.Parse(R"({"SpellEpisode":{"Modes":[{"Name":"APC","InputSpellFields":[{"Name":"Id","Type":"string"}],
    "InputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Age","Type":"string"},{"Name":"SEX","Type":"string"},
    {"Name":"ADMIMETH","Type":"string"},{"Name":"EpiDur","Type":"string"},{"Name":"Diagnosis","Type":"stringarray"},
    {"Name":"Procedure","Type":"stringarray"},{"Name":"Invest","Type":"stringarray"},{"Name":"Treat","Type":"stringarray"},
    {"Name":"CCAC","Type":"stringarray"}]}]}})",
               error);
  quorvel::host::WrongTypeScanner scanner(schema);
  std::vector<quorvel::host::WrongTypeScanner::WrongValue> found;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      scanner.Scan(line, found);
      benchmark::DoNotOptimize(found.data());
    }
  }
  Count(state, lines);
}
BENCHMARK(BM_WrongTypeScan);

}  // namespace
