// quorvel explain: how each output field of each record was decided, and why not another HRG. Reads
// JSON lines or CSV as quorvel group does, asks the plug-in's CS_Explain, and prints a readable
// tree per record (or the raw replies), in input order.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/batch/batch_pipeline.h"
#include "host/batch/input_set.h"
#include "host/batch/output_file.h"
#include "host/batch/progress_meter.h"
#include "host/batch/worker_count.h"
#include "host/cli/commands.h"
#include "host/formats/csv_output_columns.h"
#include "host/formats/csv_spell_source.h"
#include "host/formats/csv_spell_worker.h"
#include "host/formats/explain_worker.h"
#include "host/formats/input_format.h"
#include "host/formats/input_sources.h"
#include "host/formats/json_lines_source.h"
#include "host/plugin/plugin_setup.h"

namespace quorvel::host {
namespace {

struct ExplainOptions {
  std::vector<std::string> inputs;
  std::vector<std::string> whyNot;
  bool json = false;
  std::string format;
  std::string group;
  bool quiet = false;
  PluginSetup setup;
};

// Colour on a terminal only, and never when the user asks for none (NO_COLOR, when set and not
// empty, as everywhere).
bool UseColour() {
  const char* noColour = std::getenv("NO_COLOR");
  return isatty(STDOUT_FILENO) && !(noColour && *noColour);
}

int RunExplain(ExplainOptions& options) {
  std::string error;
  const std::string format = InputFormat::Choose(options.format, options.inputs, "", error);
  if (format.empty()) {
    std::fprintf(stderr, "quorvel explain: %s\n", error.c_str());
    return kExitUsage;
  }
  if (format != "csv" && !options.group.empty()) {
    std::fprintf(stderr,
                 "quorvel explain: --group is for CSV input; a JSON-lines request names its method in \"Group\"\n");
    return kExitUsage;
  }
  InputSet inputs(options.inputs);
  // As for quorvel group: every input opened once and its start checked before anything is
  // prepared or written.
  std::vector<std::string> problems;
  const InputSources sources(inputs, format, options.group, problems);
  CsvSpellSource* csvSource = sources.Csv();
  JsonLinesSource* jsonSource = sources.JsonLines();
  if (!problems.empty()) {
    for (const std::string& problem : problems) std::fprintf(stderr, "quorvel explain: %s\n", problem.c_str());
    return kExitInput;
  }
  if (int status = options.setup.Prepare(options.quiet); status != kExitOk) return status;
  PluginHandle& plugin = options.setup.Plugin();
  if (!plugin.explain()) {
    std::fprintf(stderr,
                 "quorvel explain: the plug-in %s has no CS_Explain, so it cannot explain (a newer "
                 "libquorvel.so can)\n",
                 plugin.Path().c_str());
    return kExitReferenceData;
  }
  const SchemaInfo& schema = options.setup.Schema();
  if (!options.group.empty() && !schema.Find(options.group)) {
    std::fprintf(stderr, "quorvel explain: --group %s is not a grouping method of this plug-in\n",
                 options.group.c_str());
    return kExitUsage;
  }

  if (csvSource) csvSource->SetEpisodeLimits(schema);
  OutputFile output;
  if (!output.Open("", error)) {
    std::fprintf(stderr, "quorvel explain: %s\n", error.c_str());
    return kExitUsage;
  }
  ExplainWorker::Options workerOptions{options.whyNot, options.json, !options.json && UseColour()};
  const size_t threads = WorkerCount::AllCores();
  // Trees are not counted, so no progress line is shown.
  ProgressMeter progress(stderr, false, 0);
  uint64_t records = 0;
  bool written = false;
  try {
    std::vector<std::unique_ptr<ExplainWorker>> workers;
    if (format == "csv") {
      // Only the request building of the grouping worker is used, so it never calls the plug-in.
      CsvOutputColumns columns(schema);
      CsvSpellWorker requests(plugin.explain(), inputs, schema, columns);
      for (size_t i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<ExplainWorker>(plugin.explain(), inputs, workerOptions, &requests));
      }
      written = BatchPipeline::Run<CsvBatch>(*csvSource, workers, &output, progress, records);
      problems = csvSource->Problems();
    } else {
      for (size_t i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<ExplainWorker>(plugin.explain(), inputs, workerOptions));
      }
      written = BatchPipeline::Run<JsonLinesBatch>(*jsonSource, workers, &output, progress, records);
      problems = jsonSource->Problems();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel explain: stopped: %s\n", e.what());
    output.Close(error);
    return kExitUsage;
  }
  const bool closed = output.Close(error);
  if (!written || !closed) {
    std::fprintf(stderr, "quorvel explain: %s\n", error.c_str());
    return kExitUsage;
  }
  for (const std::string& problem : problems) std::fprintf(stderr, "quorvel explain: %s\n", problem.c_str());
  return problems.empty() ? kExitOk : kExitInput;
}

}  // namespace

void RegisterExplainCommand(CLI::App& app) {
  auto options = std::make_shared<ExplainOptions>();
  CLI::App* command = app.add_subcommand(
      "explain",
      "Explain how each output field of each record was decided (the look-ups, the rows that decided with their "
      "lines, the choices, the fields written), and why not another HRG");
  command->add_option("INPUT", options->inputs,
                      "Input files: JSON lines (one request per line) or CSV (one row per episode), as quorvel "
                      "group reads them; \"-\" or none for standard input");
  options->setup.AddOptions(*command);
  command
      ->add_option("--why-not", options->whyNot,
                   "An HRG the records did not group to: say, for every table entry their codes reach that "
                   "offers it, why not (repeat for several)")
      // One code per --why-not, so that the inputs after it stay inputs.
      ->allow_extra_args(false);
  command->add_flag("--json", options->json, "Print the plug-in's replies as they are, one per line, not trees");
  command->add_option("--format", options->format, "Input format (default: from the file extension, else jsonl)")
      ->check(CLI::IsMember({"jsonl", "csv"}));
  command->add_option("--group", options->group,
                      "CSV: the grouping method of every row (APC, NAC, EM, ACC, PCC, NCC, NRD) instead of a "
                      "\"Group\" column");
  command->add_flag("--quiet", options->quiet, "No notices on standard error");
  command->footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput}));
  command->callback([options] { SetExitStatus(RunExplain(*options)); });
}

}  // namespace quorvel::host
