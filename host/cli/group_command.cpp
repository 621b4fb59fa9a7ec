// quorvel group: batch grouping of JSON-lines or CSV files on a pool of worker threads, replies
// written in input order, with a progress line and a summary on standard error.
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/batch/batch_engine.h"
#include "host/batch/input_set.h"
#include "host/batch/output_file.h"
#include "host/batch/progress_meter.h"
#include "host/batch/run_summary.h"
#include "host/cli/commands.h"
#include "host/formats/csv_output_columns.h"
#include "host/formats/csv_spell_source.h"
#include "host/formats/csv_spell_worker.h"
#include "host/formats/json_lines_source.h"
#include "host/formats/json_lines_worker.h"
#include "host/plugin/plugin_setup.h"

namespace quorvel::host {
namespace {

// Batches in flight per worker: enough to keep every worker busy while the writer catches up.
constexpr size_t kBatchesPerThread = 4;

struct GroupOptions {
  std::vector<std::string> inputs;
  size_t threads = 0;
  std::string format;
  std::string output;
  std::string group;
  bool quiet = false;
  PluginSetup setup;
};

size_t AllCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(CPU_COUNT(&set));
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The format a file name implies: "csv", "jsonl", or empty when its extension says neither.
std::string FormatOf(const std::string& path) {
  if (EndsWith(path, ".csv") || EndsWith(path, ".CSV")) return "csv";
  if (EndsWith(path, ".jsonl") || EndsWith(path, ".ndjson") || EndsWith(path, ".json")) return "jsonl";
  return {};
}

// The format of the run: --format, else what the inputs' extensions agree on, else the output's,
// else JSON lines. Empty with error set when the inputs disagree.
std::string ChooseFormat(const GroupOptions& options, std::string& error) {
  if (!options.format.empty()) return options.format;
  std::string chosen;
  for (const std::string& input : options.inputs) {
    std::string format = FormatOf(input);
    if (format.empty()) continue;
    if (!chosen.empty() && chosen != format) {
      error = "the inputs are of different formats (" + chosen + " and " + format + "); group them separately";
      return {};
    }
    chosen = format;
  }
  if (chosen.empty()) chosen = FormatOf(options.output);
  return chosen.empty() ? "jsonl" : chosen;
}

// Runs one format's source and workers through the engine; returns false when writing failed.
template <typename Batch, typename Source, typename Worker>
bool RunPipeline(size_t threads, Source& source, std::vector<std::unique_ptr<Worker>>& workers, OutputFile& output,
                 ProgressMeter& progress, uint64_t& records) {
  BatchEngine<Batch> engine(threads, threads * kBatchesPerThread);
  uint64_t bytes = 0;
  typename BatchEngine<Batch>::Callbacks callbacks;
  callbacks.fill = [&](Batch& batch) { return source.Fill(batch); };
  callbacks.process = [&](size_t worker, Batch& batch) { workers[worker]->Process(batch); };
  callbacks.write = [&](const Batch& batch) {
    records += batch.records;
    bytes += batch.bytes;
    progress.Update(records, bytes);
    return output.Write(batch.output);
  };
  return engine.Run(callbacks);
}

int RunGroup(GroupOptions& options) {
  std::string error;
  std::string format = ChooseFormat(options, error);
  if (format.empty()) {
    std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
    return kExitUsage;
  }
  if (format != "csv" && !options.group.empty()) {
    std::fprintf(stderr,
                 "quorvel group: --group is for CSV input; a JSON-lines request names its method in \"Group\"\n");
    return kExitUsage;
  }
  InputSet inputs(options.inputs);
  if (!options.output.empty() && options.output != "-" && inputs.IsInput(options.output)) {
    std::fprintf(stderr, "quorvel group: the output %s is also an input; writing it would destroy the input\n",
                 options.output.c_str());
    return kExitUsage;
  }
  if (!inputs.CheckReadable(error)) {
    std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
    return kExitInput;
  }
  if (int status = options.setup.Prepare(options.quiet); status != kExitOk) return status;
  const SchemaInfo& schema = options.setup.Schema();
  if (!options.group.empty() && !schema.Find(options.group)) {
    std::string known;
    for (const ModeFields& mode : schema.Modes()) known += (known.empty() ? "" : ", ") + mode.name;
    std::fprintf(stderr, "quorvel group: --group %s is not a grouping method of this plug-in (it has %s)\n",
                 options.group.c_str(), known.c_str());
    return kExitUsage;
  }

  OutputFile output;
  if (!output.Open(options.output, error)) {
    std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
    return kExitUsage;
  }
  size_t threads = options.threads ? options.threads : AllCores();
  // Replies scrolling on the same terminal would break the progress line apart.
  bool toTerminal = (options.output.empty() || options.output == "-") && isatty(STDOUT_FILENO);
  ProgressMeter progress(stderr, !options.quiet && !toTerminal && isatty(STDERR_FILENO), inputs.TotalBytes());
  PluginHandle::ProcessFn process = options.setup.Plugin().process();
  uint64_t records = 0;
  bool written = false;
  RunSummary summary;
  std::vector<std::string> problems;
  try {
    if (format == "csv") {
      CsvOutputColumns columns(schema, options.group);
      output.Write(columns.Header());
      CsvSpellSource source(inputs, options.group);
      std::vector<std::unique_ptr<CsvSpellWorker>> workers;
      for (size_t i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<CsvSpellWorker>(process, inputs, schema, columns));
      }
      written = RunPipeline<CsvBatch>(threads, source, workers, output, progress, records);
      for (const auto& worker : workers) summary.Merge(worker->Summary());
      problems = source.Problems();
    } else {
      JsonLinesSource source(inputs);
      std::vector<std::unique_ptr<JsonLinesWorker>> workers;
      for (size_t i = 0; i < threads; ++i) workers.push_back(std::make_unique<JsonLinesWorker>(process, inputs));
      written = RunPipeline<JsonLinesBatch>(threads, source, workers, output, progress, records);
      for (const auto& worker : workers) summary.Merge(worker->Summary());
      problems = source.Problems();
    }
  } catch (const std::exception& e) {
    progress.Finish();
    std::fprintf(stderr, "quorvel group: stopped: %s\n", e.what());
    output.Close(error);
    return kExitUsage;
  }
  progress.Finish();
  bool closed = output.Close(error);
  if (!written || !closed) {
    std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!options.quiet) summary.Print(stderr, progress.ElapsedSeconds());
  for (const std::string& problem : problems) std::fprintf(stderr, "quorvel group: %s\n", problem.c_str());
  return problems.empty() ? kExitOk : kExitInput;
}

}  // namespace

void RegisterGroupCommand(CLI::App& app) {
  auto options = std::make_shared<GroupOptions>();
  CLI::App* command = app.add_subcommand(
      "group",
      "Group requests from files (or standard input) on every core; replies go to standard output in input order");
  command->add_option("INPUT", options->inputs,
                      "Input files: JSON lines (one request per line) or CSV (one row per episode); \"-\" or none "
                      "for standard input");
  options->setup.AddOptions(*command);
  command->add_option("--threads", options->threads, "Worker threads (default: all cores)")->check(CLI::Range(1, 4096));
  command
      ->add_option("--format", options->format,
                   "Input and output format (default: from the file extension, else jsonl)")
      ->check(CLI::IsMember({"jsonl", "csv"}));
  command->add_option("--output", options->output, "Write the output to FILE instead of standard output");
  command->add_option("--group", options->group,
                      "CSV: the grouping method of every row (APC, NAC, EM, ACC, PCC, NCC, NRD) instead of a "
                      "\"Group\" column");
  command->add_flag("--quiet", options->quiet, "No progress line, summary or notices on standard error");
  command->callback([options] { SetExitStatus(RunGroup(*options)); });
}

}  // namespace quorvel::host
