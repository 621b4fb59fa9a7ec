// quorvel compare: what a new reference folder (or a new build of the plug-in) changes over a
// batch. Every record is grouped by both sides and the replies compared: per grouping method the
// spells, the spells whose HRG changed, the transitions old -> new with examples, and the other
// output fields that changed; optionally every changed field as CSV.
// The two sides are two instances of the plug-in in this process (CompareWork says why).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/intake_flags.h"
#include "host/cli/number_option.h"
#include "host/compare/compare_work.h"
#include "host/plugin/plugin_setup.h"
#include "host/render/code_names.h"
#include "host/run/run_skeleton.h"

namespace quorvel::host {
namespace {

constexpr size_t kDefaultTop = 10;

struct CompareOptions {
  std::vector<std::string> inputs;
  std::vector<std::string> refdata;
  std::vector<std::string> plugins;
  std::vector<std::string> expectDigests;
  std::string key;
  bool skipCheck = false;
  size_t threads = 0;
  std::string inputFormat;
  std::string format = "text";
  std::string output;
  std::string report;
  CodeNames names;
  std::string group;
  size_t top = kDefaultTop;
  bool quiet = false;
  IntakeFlags intake;
};

// The i-th side's value of an option given once for both or once per side.
std::string SideValue(const std::vector<std::string>& values, size_t side) {
  if (values.empty()) return {};
  return values.size() > side ? values[side] : values.front();
}

int RunCompare(CompareOptions& options) {
  if (options.refdata.size() > 2 || options.plugins.size() > 2 || options.expectDigests.size() > 2) {
    std::fprintf(stderr,
                 "quorvel compare: give --refdata, --plugin and --expect-digest at most twice each: old, then new\n");
    return kExitUsage;
  }
  RunSkeleton::Settings settings;
  settings.command = "quorvel compare";
  settings.inputs = options.inputs;
  settings.format = options.inputFormat;
  settings.intake.group = options.group;
  options.intake.Apply(settings);
  settings.threads = options.threads;
  settings.quiet = options.quiet;
  // Standard output is where the report goes.
  if (!options.output.empty()) settings.output = RunSkeleton::WrittenFile{options.output, "--output", false};
  settings.closingFiles = {{options.report, "--report", false}};
  RunSkeleton run(std::move(settings));
  PluginSetup oldSide({SideValue(options.plugins, 0), SideValue(options.refdata, 0), options.key, options.skipCheck,
                       SideValue(options.expectDigests, 0)});
  PluginSetup newSide({SideValue(options.plugins, 1), SideValue(options.refdata, 1), options.key, options.skipCheck,
                       SideValue(options.expectDigests, 1)});
  oldSide.SetCommandName("quorvel compare");
  newSide.SetCommandName("quorvel compare");
  CompareWork work(
      oldSide, newSide, options.names,
      {!options.output.empty(), options.format == "json", options.top, options.report, QUORVEL_COMMAND_VERSION});
  return run.Run(work, work.Closing(run));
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
                    "Prepare the reference folders even when they fail their integrity check (their manifests and "
                    "--expect-digest still hold)");
  command
      ->add_option("--expect-digest", options->expectDigests,
                   "A reference folder's digest (sha256:HEX): twice for old and new, once for both sides (with one "
                   "--refdata); a folder whose files are not those is refused")
      ->check(PluginSetup::DigestOption())
      ->allow_extra_args(false);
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
  command->add_option("--report", options->report,
                      "Also write FILE: a page (HTML, self-contained, with charts) of what changes: per method the "
                      "share with another HRG, the transitions old -> new with examples, the fields that changed");
  options->names.AddOptions(*command);
  command->add_option("--top", options->top, "Text report: transitions and fields listed per method (default 10)")
      ->check(WholeNumber(1, 1000000, "a count of lines"));
  options->intake.Add(*command, false);
  command->add_flag("--quiet", options->quiet, "No progress line or notices on standard error");
  command->footer(
      ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput, kExitInterrupted, kExitTerminated}));
  command->callback([options] { SetExitStatus(RunCompare(*options)); });
}

}  // namespace quorvel::host
