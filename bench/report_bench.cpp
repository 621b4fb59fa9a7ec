// What a group run's closing costs once its records are counted: the summary's figures taken, the
// --summary-json document and the --report page written, for runs of ten thousand and of ten
// million records of the same variety (500 HRGs, 120 kinds of error, seven methods). The summary
// holds counts, never records, so both take the same time.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "host/base/reply_document.h"
#include "host/batch/input_set.h"
#include "host/batch/provenance_record.h"
#include "host/batch/run_summary.h"
#include "host/intake/code_labels.h"
#include "host/run/run_report.h"

namespace {

using quorvel::host::RunSummary;

constexpr const char* kMethods[] = {"APC", "NAC", "EM", "ACC", "PCC", "NCC", "NRD"};

// Replies of every kind the summary counts, as texts.
std::vector<std::string> Replies() {
  std::vector<std::string> replies;
  for (int i = 0; i < 500; ++i) {
    const std::string hrg = std::string(1, static_cast<char>('A' + i % 21)) + "Z" + std::to_string(10 + i % 90) +
                            static_cast<char>('A' + i / 90);
    const std::string error = R"({"Field":"F)" + std::to_string(i % 40) + R"(","Message":"is invalid )" +
                              std::to_string(i % 3) + R"(","Value":"x"})";
    replies.push_back(R"({"Success":)" + std::string(i % 9 ? "true" : "false") + R"(,"HRG":")" + hrg +
                      R"(","GroupingMethodFlag":"P","EpiDur":")" + std::to_string(i % 40) +
                      R"(","UnbundledHRG":["VC04Z*3"],"Errors":[)" + error +
                      R"(],"Episodes":[{"Id":"1"},{"Id":"2"}]})");
  }
  return replies;
}

struct Counted {
  std::unique_ptr<quorvel::host::InputSet> inputs;
  RunSummary summary;
};

const Counted& CountedRun(int64_t records) {
  static std::map<int64_t, std::unique_ptr<Counted>> runs;
  std::unique_ptr<Counted>& run = runs[records];
  if (run) return *run;
  run = std::make_unique<Counted>();
  run->inputs = std::make_unique<quorvel::host::InputSet>(std::vector<std::string>{"month.jsonl"});
  const std::vector<std::string> texts = Replies();
  std::vector<std::unique_ptr<quorvel::host::ReplyDocument>> documents;
  std::vector<const rapidjson::Value*> parsed;
  for (const std::string& text : texts) {
    documents.push_back(std::make_unique<quorvel::host::ReplyDocument>());
    parsed.push_back(documents.back()->Parse(text));
  }
  for (int64_t i = 0; i < records; ++i) {
    const size_t kind = static_cast<size_t>(i) % parsed.size();
    run->summary.AddReply(*parsed[kind], kMethods[kind % std::size(kMethods)], {0, static_cast<uint64_t>(i + 1)},
                          *run->inputs);
  }
  run->summary.AddRecords(static_cast<uint64_t>(records));
  return *run;
}

void BM_ClosingOfARun(benchmark::State& state) {
  const Counted& run = CountedRun(state.range(0));
  quorvel::host::ProvenanceRecord record;
  record.referenceFolder = "/data/hrg/";
  record.started = record.ended = quorvel::host::ProvenanceRecord::Clock::now();
  const quorvel::host::CodeLabels labels;
  size_t bytes = 0;
  for (auto _ : state) {
    const RunSummary::Figures figures = run.summary.Gather(1.0);
    const std::string json = RunSummary::Json(figures);
    const std::string page = quorvel::host::RunReport::Page(figures, record, labels);
    bytes = page.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["page_KiB"] = static_cast<double>(bytes) / 1024.0;
}

BENCHMARK(BM_ClosingOfARun)->ArgName("records")->Arg(10000)->Arg(10000000)->Unit(benchmark::kMillisecond);

}  // namespace
