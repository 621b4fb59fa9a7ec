// quorvel compare: what a new reference folder (or a new build of the plug-in) changes over a
// batch. Every record is grouped by both sides and the replies compared: per grouping method the
// spells, the spells whose HRG changed, the transitions old -> new with examples, and the other
// output fields that changed; optionally every changed field as CSV.
//
// The two sides are two instances of the plug-in in this process: the old side is loaded as any
// host loads it, the new side from a private copy of its library file (PluginHandle). The loader
// hands back the instance it already has for the same file (or a name matching its SONAME), so
// without the copy a build compared with itself, or two folders on one build, would silently be one
// instance prepared twice. A copy per side keeps both replies in one worker's hands, compared
// byte for byte where they are made, with no serialisation between processes; dlmopen would give
// each side its own C and C++ runtimes in a namespace of its own, which the sanitizer builds do
// not support, and a child process per side would send every request and reply through pipes and
// parse each reply twice more. A plug-in that crashes ends the comparison, as it ends a group run.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/batch/batch_pipeline.h"
#include "host/batch/input_set.h"
#include "host/batch/interrupt_watch.h"
#include "host/batch/output_file.h"
#include "host/batch/progress_meter.h"
#include "host/batch/worker_count.h"
#include "host/cli/commands.h"
#include "host/cli/number_option.h"
#include "host/compare/compare_report.h"
#include "host/compare/compare_worker.h"
#include "host/formats/csv_spell_source.h"
#include "host/formats/input_format.h"
#include "host/formats/input_sources.h"
#include "host/formats/json_lines_source.h"
#include "host/plugin/plugin_setup.h"

namespace quorvel::host {
namespace {

constexpr size_t kDefaultTop = 10;

struct CompareOptions {
  std::vector<std::string> inputs;
  std::vector<std::string> refdata;
  std::vector<std::string> plugins;
  std::string key;
  bool skipCheck = false;
  size_t threads = 0;
  std::string inputFormat;
  std::string format = "text";
  std::string output;
  std::string group;
  size_t top = kDefaultTop;
  bool quiet = false;
};

// The i-th side's value of an option given once for both or once per side.
std::string SideValue(const std::vector<std::string>& values, size_t side) {
  if (values.empty()) return {};
  return values.size() > side ? values[side] : values.front();
}

CompareReport::Side Describe(PluginSetup& setup) {
  return {setup.Reference().path, setup.Reference().digest, setup.Plugin().Path(), setup.Plugin().Version()};
}

template <typename Batch, typename Source>
bool RunComparison(Source& source, size_t threads, PluginSetup& oldSide, PluginSetup& newSide, bool writeChanges,
                   OutputFile* output, ProgressMeter& progress, CompareReport& report) {
  std::vector<std::unique_ptr<CompareWorker>> workers;
  for (size_t i = 0; i < threads; ++i) {
    workers.push_back(std::make_unique<CompareWorker>(oldSide.Plugin().process(), newSide.Plugin().process(),
                                                      oldSide.Schema(), writeChanges));
  }
  uint64_t records = 0;
  const bool written = BatchPipeline::Run<Batch>(source, workers, output, progress, records);
  for (const auto& worker : workers) report.Merge(worker->Report());
  return written;
}

int RunCompare(const CompareOptions& options) {
  // Before any thread starts: every thread the run starts then leaves the two signals to the watch.
  InterruptWatch watch("quorvel compare");
  std::string error;
  if (!watch.Start(error)) {
    std::fprintf(stderr, "quorvel compare: %s; an interrupted run may leave its --output\n", error.c_str());
  }
  if (options.refdata.size() > 2 || options.plugins.size() > 2) {
    std::fprintf(stderr, "quorvel compare: give --refdata and --plugin at most twice each: old, then new\n");
    return kExitUsage;
  }
  const std::string format = InputFormat::Choose(options.inputFormat, options.inputs, {}, error);
  if (format.empty()) {
    std::fprintf(stderr, "quorvel compare: %s\n", error.c_str());
    return kExitUsage;
  }
  if (format != "csv" && !options.group.empty()) {
    std::fprintf(stderr,
                 "quorvel compare: --group is for CSV input; a JSON-lines request names its method in \"Group\"\n");
    return kExitUsage;
  }
  InputSet inputs(options.inputs);
  if (options.output == "-" || (!options.output.empty() && inputs.IsInput(options.output))) {
    std::fprintf(stderr, "quorvel compare: --output names the file for the changes CSV; %s is %s\n",
                 options.output.c_str(), options.output == "-" ? "standard output, where the report goes" : "an input");
    return kExitUsage;
  }
  // As for quorvel group: every input opened once and its start checked before anything is
  // prepared or written.
  std::vector<std::string> problems;
  const InputSources sources(inputs, format, options.group, problems);
  CsvSpellSource* csvSource = sources.Csv();
  JsonLinesSource* jsonSource = sources.JsonLines();
  if (!problems.empty()) {
    for (const std::string& problem : problems) std::fprintf(stderr, "quorvel compare: %s\n", problem.c_str());
    return kExitInput;
  }
  PluginSetup oldSide({SideValue(options.plugins, 0), SideValue(options.refdata, 0), options.key, options.skipCheck});
  PluginSetup newSide({SideValue(options.plugins, 1), SideValue(options.refdata, 1), options.key, options.skipCheck});
  oldSide.SetCommandName("quorvel compare");
  newSide.SetCommandName("quorvel compare");
  if (int status = oldSide.Prepare(options.quiet); status != kExitOk) return status;
  // The second instance comes from a private copy: see the top of this file.
  if (int status = newSide.Prepare(true, true); status != kExitOk) return status;
  if (!options.group.empty() && !oldSide.Schema().Find(options.group)) {
    std::fprintf(stderr, "quorvel compare: --group %s is not a grouping method of the old plug-in\n",
                 options.group.c_str());
    return kExitUsage;
  }

  OutputFile output;
  const bool writeChanges = !options.output.empty();
  if (csvSource) csvSource->SetEpisodeLimits(oldSide.Schema());
  if (writeChanges && !output.Open(options.output, error, &watch)) {
    std::fprintf(stderr, "quorvel compare: %s\n", error.c_str());
    return kExitUsage;
  }
  if (writeChanges) output.Write(CompareWorker::ChangesHeader());
  const size_t threads = options.threads ? options.threads : WorkerCount::AllCores();
  ProgressMeter progress(stderr, !options.quiet && isatty(STDERR_FILENO), inputs.TotalBytes());
  CompareReport report;
  bool written = false;
  try {
    if (csvSource) {
      written = RunComparison<CsvBatch>(*csvSource, threads, oldSide, newSide, writeChanges,
                                        writeChanges ? &output : nullptr, progress, report);
      problems = csvSource->Problems();
    } else {
      written = RunComparison<JsonLinesBatch>(*jsonSource, threads, oldSide, newSide, writeChanges,
                                              writeChanges ? &output : nullptr, progress, report);
      problems = jsonSource->Problems();
    }
  } catch (const std::exception& e) {
    progress.Finish();
    std::fprintf(stderr, "quorvel compare: stopped: %s\n", e.what());
    if (writeChanges) output.Discard();
    return kExitUsage;
  }
  progress.Finish();
  if (writeChanges && (!output.Close(error) || !written)) {
    std::fprintf(stderr, "quorvel compare: %s\n", error.c_str());
    return kExitUsage;
  }
  const CompareReport::Side oldDescription = Describe(oldSide);
  const CompareReport::Side newDescription = Describe(newSide);
  if (options.format == "json") {
    const std::string document = report.Json(oldDescription, newDescription);
    std::fwrite(document.data(), 1, document.size(), stdout);
  } else {
    report.PrintText(stdout, oldDescription, newDescription, options.top);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "quorvel compare: the report could not be written to standard output\n");
    return kExitUsage;
  }
  for (const std::string& problem : problems) std::fprintf(stderr, "quorvel compare: %s\n", problem.c_str());
  return problems.empty() ? kExitOk : kExitInput;
}

}  // namespace

void RegisterCompareCommand(CLI::App& app) {
  auto options = std::make_shared<CompareOptions>();
  CLI::App* command = app.add_subcommand(
      "compare", "Group every record with two reference folders (or two plug-in builds) and report what changes");
  command->add_option("INPUT", options->inputs,
                      "Input files: JSON lines or CSV, as for 'quorvel group'; \"-\" or none for standard input");
  command
      ->add_option("--refdata", options->refdata,
                   "Reference folder: give it twice, old then new; once, both sides use it (compare two "
                   "--plugin builds); none: the demo data")
      ->allow_extra_args(false);
  command
      ->add_option("--plugin", options->plugins,
                   "Plug-in library: twice for old and new builds; once or none: the same build on both sides")
      ->allow_extra_args(false);
  command
      ->add_option("--key", options->key,
                   "Key of both reference folders (default: $QUORVEL_REFDATA_KEY, else the "
                   "built-in key)")
      ->envname("QUORVEL_REFDATA_KEY");
  command->add_flag("--skip-refdata-check", options->skipCheck,
                    "Prepare the reference folders even when they fail their integrity check");
  command->add_option("--threads", options->threads, "Worker threads (default: all cores)")
      ->check(WholeNumber(1, 4096, "the count of worker threads"));
  command
      ->add_option("--input-format", options->inputFormat,
                   "Input format (default: from the file extension, else jsonl)")
      ->check(CLI::IsMember({"jsonl", "csv"}));
  command->add_option("--format", options->format, "Report format: text, or json for the whole report")
      ->check(CLI::IsMember({"text", "json"}));
  command->add_option("--output", options->output,
                      "Write every changed field of every record as CSV (SpellId, Id, field, old, new) to FILE");
  command->add_option("--group", options->group,
                      "CSV: the grouping method of every row, instead of a \"Group\" column");
  command->add_option("--top", options->top, "Text report: transitions and fields listed per method (default 10)")
      ->check(WholeNumber(1, 1000000, "a count of lines"));
  command->add_flag("--quiet", options->quiet, "No progress line or notices on standard error");
  command->footer(
      ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput, kExitInterrupted, kExitTerminated}));
  command->callback([options] { SetExitStatus(RunCompare(*options)); });
}

}  // namespace quorvel::host
