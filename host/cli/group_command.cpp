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
#include "host/batch/interrupt_watch.h"
#include "host/batch/output_file.h"
#include "host/batch/progress_meter.h"
#include "host/batch/run_summary.h"
#include "host/cli/commands.h"
#include "host/cli/number_option.h"
#include "host/formats/csv_output_columns.h"
#include "host/formats/csv_spell_source.h"
#include "host/formats/csv_spell_worker.h"
#include "host/formats/json_lines_source.h"
#include "host/formats/json_lines_worker.h"
#include "host/formats/wrong_type_scanner.h"
#include "host/plugin/plugin_setup.h"

namespace quorvel::host {
namespace {

// Batches in flight per worker: enough to keep every worker busy while the writer catches up.
constexpr size_t kBatchesPerThread = 4;
constexpr unsigned long kMaxThreads = 4096;

struct GroupOptions {
  std::vector<std::string> inputs;
  size_t threads = 0;
  std::string format;
  std::string output;
  std::string group;
  std::string summaryJson;
  bool quiet = false;
  bool strict = false;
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

void PrintAll(const std::vector<std::string>& messages, const char* prefix = "") {
  for (const std::string& message : messages) std::fprintf(stderr, "quorvel group: %s%s\n", prefix, message.c_str());
}

int RunGroup(GroupOptions& options) {
  // Before any thread starts: every thread the run starts then leaves the two signals to the watch.
  InterruptWatch watch("quorvel group");
  std::string error;
  if (!watch.Start(error))
    std::fprintf(stderr, "quorvel group: %s; an interrupted run may leave its output\n", error.c_str());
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
  if (format != "csv" && options.strict) {
    std::fprintf(stderr, "quorvel group: --strict is for CSV input: it refuses columns the grouping does not use\n");
    return kExitUsage;
  }
  InputSet inputs(options.inputs);
  for (const std::string* path : {&options.output, &options.summaryJson}) {
    if (!path->empty() && *path != "-" && inputs.IsInput(*path)) {
      std::fprintf(stderr, "quorvel group: the output %s is also an input; writing it would destroy the input\n",
                   path->c_str());
      return kExitUsage;
    }
  }
  if (!options.summaryJson.empty() && options.summaryJson == options.output) {
    std::fprintf(stderr, "quorvel group: --summary-json and --output both name %s\n", options.output.c_str());
    return kExitUsage;
  }

  // Every input is opened once and its start read before anything is prepared or written: a
  // pipe is not opened twice, and an input that cannot be opened or grouped leaves an existing
  // output as it was.
  std::unique_ptr<CsvSpellSource> csvSource;
  std::unique_ptr<JsonLinesSource> jsonSource;
  std::vector<std::string> problems;
  if (format == "csv") {
    csvSource = std::make_unique<CsvSpellSource>(inputs, options.group);
    csvSource->ReadHeaders(problems);
  } else {
    jsonSource = std::make_unique<JsonLinesSource>(inputs);
    jsonSource->CheckStarts(problems);
  }
  if (!problems.empty()) {
    PrintAll(problems);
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
  if (csvSource) {
    // A misspelt column would otherwise be sent, passed over, and its field reported blank.
    std::vector<std::string> unknown = csvSource->UnknownColumns(schema);
    if (options.strict && !unknown.empty()) {
      PrintAll(unknown);
      std::fprintf(stderr,
                   "quorvel group: --strict refuses columns the grouping does not use; rename or remove them\n");
      return kExitInput;
    }
    for (std::string& message : unknown) message += " (--strict refuses such columns)";
    PrintAll(unknown, "warning: ");
    csvSource->SetEpisodeLimits(schema);
  }

  OutputFile output;
  if (!output.Open(options.output, error, &watch)) {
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
  try {
    if (csvSource) {
      CsvOutputColumns columns(schema);
      output.Write(columns.Header());
      std::vector<std::unique_ptr<CsvSpellWorker>> workers;
      for (size_t i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<CsvSpellWorker>(process, inputs, schema, columns));
      }
      written = RunPipeline<CsvBatch>(threads, *csvSource, workers, output, progress, records);
      for (const auto& worker : workers) summary.Merge(worker->Summary());
      problems = csvSource->Problems();
    } else {
      WrongTypeScanner scanner(schema);
      std::vector<std::unique_ptr<JsonLinesWorker>> workers;
      for (size_t i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<JsonLinesWorker>(process, inputs, &scanner));
      }
      written = RunPipeline<JsonLinesBatch>(threads, *jsonSource, workers, output, progress, records);
      for (const auto& worker : workers) summary.Merge(worker->Summary());
      problems = jsonSource->Problems();
    }
  } catch (const std::exception& e) {
    progress.Finish();
    std::fprintf(stderr, "quorvel group: stopped: %s\n", e.what());
    output.Discard();
    return kExitUsage;
  }
  progress.Finish();
  // A write that failed is remembered by the output: closing reports it and removes the file.
  bool closed = output.Close(error);
  if (!written || !closed) {
    std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
    return kExitUsage;
  }
  const double seconds = progress.ElapsedSeconds();
  if (!options.quiet) summary.Print(stderr, seconds);
  if (!options.summaryJson.empty()) {
    OutputFile file;
    bool saved = file.Open(options.summaryJson, error, &watch);
    if (saved) {
      file.Write(summary.Json(seconds));
      saved = file.Close(error);
    }
    if (!saved) {
      std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  PrintAll(problems);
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
                      "for standard input; pipes and FIFOs are read as they come");
  options->setup.AddOptions(*command);
  command->add_option("--threads", options->threads, "Worker threads (default: all cores)")
      ->check(WholeNumber(1, kMaxThreads, "the count of worker threads"));
  command
      ->add_option("--format", options->format,
                   "Input and output format (default: from the file extension, else jsonl)")
      ->check(CLI::IsMember({"jsonl", "csv"}));
  command->add_option("--output", options->output,
                      "Write the output to FILE instead of standard output; FILE is replaced only once the run has "
                      "written all of it");
  command->add_option("--group", options->group,
                      "CSV: the grouping method of every row (APC, NAC, EM, ACC, PCC, NCC, NRD) instead of a "
                      "\"Group\" column");
  command->add_flag("--strict", options->strict,
                    "CSV: refuse columns that are no input field of the method (default: a warning)");
  command->add_option("--summary-json", options->summaryJson,
                      "Also write every count of the summary, none left out, to FILE as JSON");
  command->add_flag("--quiet", options->quiet,
                    "No progress line, summary or notices on standard error (warnings and errors stay)");
  command->footer(
      ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput, kExitInterrupted, kExitTerminated}) +
      "Every input is opened, and its header (CSV) or first character (JSON lines) checked, before anything is\n"
      "written: an input that cannot be grouped exits 3 with an existing --output left as it was.\n");
  command->callback([options] { SetExitStatus(RunGroup(*options)); });
}

}  // namespace quorvel::host
