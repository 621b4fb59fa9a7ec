// quorvel group: batch grouping of JSON-lines or CSV files on a pool of worker threads, replies
// written in input order, with a progress line and a summary on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/batch/batch_pipeline.h"
#include "host/batch/input_digests.h"
#include "host/batch/input_set.h"
#include "host/batch/interrupt_watch.h"
#include "host/batch/output_file.h"
#include "host/batch/progress_meter.h"
#include "host/batch/provenance_record.h"
#include "host/batch/run_summary.h"
#include "host/batch/worker_count.h"
#include "host/cli/command_line.h"
#include "host/cli/commands.h"
#include "host/cli/number_option.h"
#include "host/formats/csv_output_columns.h"
#include "host/formats/csv_spell_source.h"
#include "host/formats/csv_spell_worker.h"
#include "host/formats/input_format.h"
#include "host/formats/input_sources.h"
#include "host/formats/json_lines_source.h"
#include "host/formats/json_lines_worker.h"
#include "host/formats/wrong_type_scanner.h"
#include "host/plugin/plugin_setup.h"

namespace quorvel::host {
namespace {

constexpr unsigned long kMaxThreads = 4096;

struct GroupOptions {
  std::vector<std::string> inputs;
  size_t threads = 0;
  std::string format;
  std::string output;
  std::string group;
  std::string provenance;
  std::string summaryJson;
  std::string trace;
  bool quiet = false;
  bool strict = false;
  PluginSetup setup;
};

// Where the run's provenance goes: --provenance, else OUTPUT.provenance.json beside an output
// file, else nowhere. A device or FIFO has no "beside": --output /dev/null must not write into /dev.
std::string ProvenancePath(const GroupOptions& options) {
  if (!options.provenance.empty()) return options.provenance;
  if (options.output.empty() || options.output == "-") return {};
  struct stat info;
  if (stat(options.output.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return {};
  return options.output + ".provenance.json";
}

// Records what made the output: the command line, the plug-in, the reference folder, the inputs
// as read and the counts of the summary.
bool WriteProvenance(const std::string& path, const GroupOptions& options, const std::string& format,
                     PluginSetup& setup, const InputSet& inputs, const InputDigests& digests, const RunSummary& summary,
                     ProvenanceRecord::Clock::time_point started, int status, std::string& error) {
  ProvenanceRecord record;
  record.commandLine = CommandLine::WithoutKey();
  record.commandVersion = QUORVEL_COMMAND_VERSION;
  record.pluginPath = setup.Plugin().Path();
  record.pluginVersion = setup.Plugin().Version();
  const PreparedReference& reference = setup.Reference();
  record.referenceFolder = reference.path;
  record.referenceDigest = reference.digest;
  record.referenceChecked = reference.checked;
  record.referenceSizes = reference.sizes;
  record.inputs = ProvenanceRecord::DescribeInputs(inputs, digests);
  record.outputPath = options.output.empty() ? "-" : options.output;
  record.format = format;
  record.records = summary.Records();
  record.validSpells = summary.ValidSpells();
  record.invalidSpells = summary.InvalidSpells();
  record.badRecords = summary.BadRecords();
  record.started = started;
  record.ended = ProvenanceRecord::Clock::now();
  record.exitStatus = status;
  return record.Write(path, error);
}

void PrintAll(const std::vector<std::string>& messages, const char* prefix = "") {
  for (const std::string& message : messages) std::fprintf(stderr, "quorvel group: %s%s\n", prefix, message.c_str());
}

// Why a file the run writes beside its output cannot be the one it names, or empty.
std::string ClashOf(const std::string& path, const char* what, const GroupOptions& options, const InputSet& inputs) {
  if (path.empty()) return {};
  if (path == "-") return std::string("the ") + what + " must be a file of its own, not standard output";
  if (path == options.output)
    return std::string("the ") + what + " " + path + " must be a file of its own, not the output";
  if (inputs.IsInput(path))
    return std::string("the ") + what + " " + path + " is also an input; writing it would destroy the input";
  return {};
}

int RunGroup(GroupOptions& options) {
  // Before any thread starts: every thread the run starts then leaves the two signals to the watch.
  InterruptWatch watch("quorvel group");
  const auto started = ProvenanceRecord::Clock::now();
  std::string error;
  if (!watch.Start(error)) {
    std::fprintf(stderr, "quorvel group: %s; an interrupted run may leave its output\n", error.c_str());
  }
  std::string format = InputFormat::Choose(options.format, options.inputs, options.output, error);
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
  // Before the inputs: their digesting streams, closed with the inputs, write into it.
  std::unique_ptr<InputDigests> digests;
  InputSet inputs(options.inputs);
  for (const std::string* path : {&options.output, &options.trace}) {
    if (!path->empty() && *path != "-" && inputs.IsInput(*path)) {
      std::fprintf(stderr, "quorvel group: the output %s is also an input; writing it would destroy the input\n",
                   path->c_str());
      return kExitUsage;
    }
  }
  const bool traced = !options.trace.empty();
  const auto standardOutput = [](const std::string& path) { return path.empty() || path == "-"; };
  if (traced &&
      (options.trace == options.output || (standardOutput(options.trace) && standardOutput(options.output)))) {
    std::fprintf(stderr, "quorvel group: --trace and the output both go to %s; give --trace a file of its own\n",
                 standardOutput(options.output) ? "standard output" : options.output.c_str());
    return kExitUsage;
  }
  const std::string provenancePath = ProvenancePath(options);
  for (const std::string& clash : {ClashOf(provenancePath, "provenance file", options, inputs),
                                   ClashOf(options.summaryJson, "summary file", options, inputs)}) {
    if (clash.empty()) continue;
    std::fprintf(stderr, "quorvel group: %s\n", clash.c_str());
    return kExitUsage;
  }
  for (const std::string* path : std::initializer_list<const std::string*>{&provenancePath, &options.summaryJson}) {
    for (const std::string* other : std::initializer_list<const std::string*>{&options.summaryJson, &options.trace}) {
      if (path == other || path->empty() || *path != *other) continue;
      std::fprintf(stderr, "quorvel group: two of --summary-json, --trace and the provenance file name %s\n",
                   path->c_str());
      return kExitUsage;
    }
  }
  digests = std::make_unique<InputDigests>(inputs.Count());
  if (!provenancePath.empty()) inputs.RecordDigests(digests.get());

  // Every input is opened once and its start read before anything is prepared or written: a
  // pipe is not opened twice, and an input that cannot be opened or grouped leaves an existing
  // output as it was.
  std::vector<std::string> problems;
  const InputSources sources(inputs, format, options.group, problems);
  CsvSpellSource* csvSource = sources.Csv();
  JsonLinesSource* jsonSource = sources.JsonLines();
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
  PluginHandle::ProcessFn process = options.setup.Plugin().process();
  if (traced) {
    process = options.setup.Plugin().explain();
    if (!process) {
      std::fprintf(stderr,
                   "quorvel group: the plug-in %s has no CS_Explain, so it cannot write --trace (a newer "
                   "libquorvel.so can)\n",
                   options.setup.Plugin().Path().c_str());
      return kExitReferenceData;
    }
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
  OutputFile traceOutput;
  if (traced && !traceOutput.Open(options.trace, error, &watch)) {
    std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
    return kExitUsage;
  }
  OutputFile* trace = traced ? &traceOutput : nullptr;
  size_t threads = options.threads ? options.threads : WorkerCount::AllCores();
  // Replies scrolling on the same terminal would break the progress line apart.
  bool toTerminal = (options.output.empty() || options.output == "-") && isatty(STDOUT_FILENO);
  ProgressMeter progress(stderr, !options.quiet && !toTerminal && isatty(STDERR_FILENO), inputs.TotalBytes());
  uint64_t records = 0;
  bool written = false;
  RunSummary summary;
  try {
    if (csvSource) {
      CsvOutputColumns columns(schema);
      output.Write(columns.Header());
      std::vector<std::unique_ptr<CsvSpellWorker>> workers;
      for (size_t i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<CsvSpellWorker>(process, inputs, schema, columns, traced));
      }
      written = BatchPipeline::Run<CsvBatch>(*csvSource, workers, &output, progress, records, trace);
      for (const auto& worker : workers) summary.Merge(worker->Summary());
      problems = csvSource->Problems();
    } else {
      WrongTypeScanner scanner(schema);
      std::vector<std::unique_ptr<JsonLinesWorker>> workers;
      for (size_t i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<JsonLinesWorker>(process, inputs, &scanner, traced));
      }
      written = BatchPipeline::Run<JsonLinesBatch>(*jsonSource, workers, &output, progress, records, trace);
      for (const auto& worker : workers) summary.Merge(worker->Summary());
      problems = jsonSource->Problems();
    }
  } catch (const std::exception& e) {
    progress.Finish();
    std::fprintf(stderr, "quorvel group: stopped: %s\n", e.what());
    output.Discard();
    traceOutput.Discard();
    return kExitUsage;
  }
  progress.Finish();
  // A write that failed is remembered by the output: closing reports it and removes the file.
  bool closed = output.Close(error);
  if (closed && traced) {
    closed = traceOutput.Close(error);
  } else {
    traceOutput.Discard();
  }
  if (!written || !closed) {
    std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
    return kExitUsage;
  }
  const double seconds = progress.ElapsedSeconds();
  if (!options.quiet) {
    summary.Print(stderr, seconds);
    std::fprintf(stderr, "  %s\n", options.setup.Describe().c_str());
  }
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
  const int status = problems.empty() ? kExitOk : kExitInput;
  if (!provenancePath.empty() && !WriteProvenance(provenancePath, options, format, options.setup, inputs, *digests,
                                                  summary, started, status, error)) {
    std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
    return kExitUsage;
  }
  return status;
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
  command->add_option("--provenance", options->provenance,
                      "Write a JSON record of what made the output (command line without the key, plug-in, "
                      "reference folder and digest, inputs with their SHA-256, counts, times) to FILE; by default "
                      "OUTPUT.provenance.json when --output is given");
  command->add_option("--trace", options->trace,
                      "Also write FILE: for each record (a CSV spell), in input order, one JSON line telling how "
                      "each output field was decided (the plug-in's \"Trace\"); the output stays as it is");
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
