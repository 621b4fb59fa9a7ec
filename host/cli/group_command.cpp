// quorvel group: batch grouping of JSON-lines or CSV files on a pool of worker threads, replies
// written in input order, with a progress line and a summary on standard error.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/batch/batch_pipeline.h"
#include "host/batch/input_digests.h"
#include "host/batch/input_set.h"
#include "host/batch/output_file.h"
#include "host/batch/progress_meter.h"
#include "host/batch/provenance_record.h"
#include "host/batch/run_summary.h"
#include "host/batch/worker_count.h"
#include "host/cli/command_line.h"
#include "host/cli/commands.h"
#include "host/formats/csv_output_columns.h"
#include "host/formats/csv_spell_source.h"
#include "host/formats/csv_spell_worker.h"
#include "host/formats/input_format.h"
#include "host/formats/json_lines_source.h"
#include "host/formats/json_lines_worker.h"
#include "host/plugin/plugin_setup.h"

namespace quorvel::host {
namespace {

struct GroupOptions {
  std::vector<std::string> inputs;
  size_t threads = 0;
  std::string format;
  std::string output;
  std::string group;
  std::string provenance;
  std::string trace;
  bool quiet = false;
  PluginSetup setup;
};

// Where the run's provenance goes: --provenance, else OUTPUT.provenance.json beside a named
// output, else nowhere.
std::string ProvenancePath(const GroupOptions& options) {
  if (!options.provenance.empty()) return options.provenance;
  if (options.output.empty() || options.output == "-") return {};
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

int RunGroup(GroupOptions& options) {
  const auto started = ProvenanceRecord::Clock::now();
  std::string error;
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
  if (!provenancePath.empty() &&
      (provenancePath == "-" || inputs.IsInput(provenancePath) || provenancePath == options.output)) {
    std::fprintf(
        stderr, "quorvel group: the provenance file %s must be a file of its own, not %s\n", provenancePath.c_str(),
        provenancePath == "-" ? "standard output" : (provenancePath == options.output ? "the output" : "an input"));
    return kExitUsage;
  }
  InputDigests digests(inputs.Count());
  if (!provenancePath.empty()) inputs.RecordDigests(&digests);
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

  OutputFile output;
  if (!output.Open(options.output, error)) {
    std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
    return kExitUsage;
  }
  OutputFile traceOutput;
  if (traced && !traceOutput.Open(options.trace, error)) {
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
  std::vector<std::string> problems;
  try {
    if (format == "csv") {
      CsvOutputColumns columns(schema, options.group);
      output.Write(columns.Header());
      CsvSpellSource source(inputs, options.group);
      std::vector<std::unique_ptr<CsvSpellWorker>> workers;
      for (size_t i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<CsvSpellWorker>(process, inputs, schema, columns, traced));
      }
      written = BatchPipeline::Run<CsvBatch>(source, workers, &output, progress, records, trace);
      for (const auto& worker : workers) summary.Merge(worker->Summary());
      problems = source.Problems();
    } else {
      JsonLinesSource source(inputs);
      std::vector<std::unique_ptr<JsonLinesWorker>> workers;
      for (size_t i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<JsonLinesWorker>(process, inputs, traced));
      }
      written = BatchPipeline::Run<JsonLinesBatch>(source, workers, &output, progress, records, trace);
      for (const auto& worker : workers) summary.Merge(worker->Summary());
      problems = source.Problems();
    }
  } catch (const std::exception& e) {
    progress.Finish();
    std::fprintf(stderr, "quorvel group: stopped: %s\n", e.what());
    output.Close(error);
    traceOutput.Close(error);
    return kExitUsage;
  }
  progress.Finish();
  bool closed = output.Close(error);
  if (closed && traced) closed = traceOutput.Close(error);
  if (!written || !closed) {
    std::fprintf(stderr, "quorvel group: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!options.quiet) {
    summary.Print(stderr, progress.ElapsedSeconds());
    std::fprintf(stderr, "  %s\n", options.setup.Describe().c_str());
  }
  for (const std::string& problem : problems) std::fprintf(stderr, "quorvel group: %s\n", problem.c_str());
  const int status = problems.empty() ? kExitOk : kExitInput;
  if (!provenancePath.empty() && !WriteProvenance(provenancePath, options, format, options.setup, inputs, digests,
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
  command->add_option("--provenance", options->provenance,
                      "Write a JSON record of what made the output (command line without the key, plug-in, "
                      "reference folder and digest, inputs with their SHA-256, counts, times) to FILE; by default "
                      "OUTPUT.provenance.json when --output is given");
  command->add_option("--trace", options->trace,
                      "Also write FILE: for each record (a CSV spell), in input order, one JSON line telling how "
                      "each output field was decided (the plug-in's \"Trace\"); the output stays as it is");
  command->add_flag("--quiet", options->quiet, "No progress line, summary or notices on standard error");
  command->callback([options] { SetExitStatus(RunGroup(*options)); });
}

}  // namespace quorvel::host
