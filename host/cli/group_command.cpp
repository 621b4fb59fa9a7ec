// quorvel group: batch grouping of JSON-lines or CSV files on a pool of worker threads, replies
// written in input order, with a progress line and a summary on standard error.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/cli/commands.h"
#include "host/cli/intake_flags.h"
#include "host/cli/number_option.h"
#include "host/plugin/plugin_setup.h"
#include "host/render/code_names.h"
#include "host/run/group_work.h"
#include "host/run/run_skeleton.h"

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
  std::string report;
  std::string trace;
  bool quiet = false;
  bool strict = false;
  IntakeFlags intake;
  PluginSetup setup;
  CodeNames names;
};

int RunGroup(GroupOptions& options) {
  const std::string provenance = GroupWork::ProvenancePath(options.provenance, options.output);
  RunSkeleton::Settings settings;
  settings.command = "quorvel group";
  settings.inputs = options.inputs;
  settings.format = options.format;
  settings.intake.group = options.group;
  options.intake.Apply(settings);
  settings.strict = options.strict;
  settings.strictOption = true;
  settings.threads = options.threads;
  settings.quiet = options.quiet;
  settings.output = RunSkeleton::WrittenFile{options.output.empty() ? "-" : options.output, "the output"};
  settings.formatFromOutput = true;
  if (!options.trace.empty()) settings.trace = RunSkeleton::WrittenFile{options.trace, "--trace"};
  settings.closingFiles = {{provenance, "the provenance file", false},
                           {options.summaryJson, "--summary-json", false},
                           {options.report, "--report", false}};
  // The report names each input with its digest, as the provenance file does.
  settings.digestInputs = !provenance.empty() || !options.report.empty();
  RunSkeleton run(std::move(settings));
  GroupWork work(options.setup, options.names,
                 {.traced = !options.trace.empty(),
                  .summaryJson = options.summaryJson,
                  .provenance = provenance,
                  .report = options.report,
                  .commandLine = CommandLine::WithoutKey(),
                  .commandVersion = QUORVEL_COMMAND_VERSION});
  return run.Run(work, work.Closing(run));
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
  options->names.AddOptions(*command);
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
  options->intake.Add(*command, true);
  command->add_option("--provenance", options->provenance,
                      "Write a JSON record of what made the output (command line without the key, plug-in, "
                      "reference folder and digest, inputs with their SHA-256, counts, times) to FILE; by default "
                      "OUTPUT.provenance.json when --output is given");
  command->add_option("--trace", options->trace,
                      "Also write FILE: for each record (a CSV spell), in input order, one JSON line telling how "
                      "each output field was decided (the plug-in's \"Trace\"); the output stays as it is");
  command->add_option("--summary-json", options->summaryJson,
                      "Also write every count of the summary, none left out, to FILE as JSON");
  command->add_option(
      "--report", options->report,
      "Also write FILE: a page (HTML, self-contained, with charts) of the run, its HRG mix, how records "
      "grouped and the shape of the data; written only when the run completes");
  command->add_flag("--quiet", options->quiet,
                    "No progress line, summary or notices on standard error (warnings and errors stay)");
  command->footer(
      ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput, kExitInterrupted, kExitTerminated}) +
      "Every input is opened, and its header (CSV) or first character (JSON lines) checked, before anything is\n"
      "written: an input that cannot be grouped exits 3 with an existing --output left as it was.\n");
  command->callback([options] { SetExitStatus(RunGroup(*options)); });
}

}  // namespace quorvel::host
