// quorvel explain: how each output field of each record was decided, and why not another HRG. Reads
// JSON lines or CSV as quorvel group does, asks the plug-in's CS_Explain, and prints a readable
// tree per record (or the raw replies), in input order.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/intake_flags.h"
#include "host/cli/terminal_colour.h"
#include "host/plugin/plugin_setup.h"
#include "host/render/code_names.h"
#include "host/run/explain_work.h"
#include "host/run/run_skeleton.h"

namespace quorvel::host {
namespace {

struct ExplainOptions {
  std::vector<std::string> inputs;
  std::vector<std::string> whyNot;
  bool json = false;
  std::string format;
  std::string group;
  bool quiet = false;
  IntakeFlags intake;
  PluginSetup setup;
  CodeNames names;
};

// The HRGs asked about, as the tables write them: upper case, several to a value when separated by
// commas (or blanks), each once.
std::vector<std::string> HrgCodes(const std::vector<std::string>& given) {
  std::vector<std::string> codes;
  for (const std::string& value : given) {
    std::string code;
    for (size_t i = 0; i <= value.size(); ++i) {
      const char c = i < value.size() ? value[i] : ',';
      if (c == ',' || c == ' ' || c == '\t') {
        if (!code.empty() && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
        code.clear();
      } else {
        code.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      }
    }
  }
  return codes;
}

int RunExplain(ExplainOptions& options) {
  RunSkeleton::Settings settings;
  settings.command = "quorvel explain";
  settings.inputs = options.inputs;
  settings.format = options.format;
  settings.intake.group = options.group;
  options.intake.Apply(settings);
  settings.quiet = options.quiet;
  // Trees are not counted, so no progress line is shown.
  settings.progress = false;
  settings.output = RunSkeleton::WrittenFile{"-", "the output"};
  RunSkeleton run(std::move(settings));
  ExplainWork work(options.setup, options.names,
                   {HrgCodes(options.whyNot), options.json, !options.json && TerminalColour::ForStandardOutput()});
  return run.Run(work, {run.ReportProblems()});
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
  options->names.AddOptions(*command);
  command
      ->add_option("--why-not", options->whyNot,
                   "An HRG the records did not group to: say, for every table entry their codes reach that "
                   "offers it, why not (in any case; several separated by commas, or repeat the option)")
      // One code per --why-not, so that the inputs after it stay inputs.
      ->allow_extra_args(false);
  command->add_flag("--json", options->json, "Print the plug-in's replies as they are, one per line, not trees");
  command->add_option("--format", options->format, "Input format (default: from the file extension, else jsonl)")
      ->check(CLI::IsMember({"jsonl", "csv"}));
  command->add_option("--group", options->group,
                      "CSV: the grouping method of every row (APC, NAC, EM, ACC, PCC, NCC, NRD) instead of a "
                      "\"Group\" column");
  options->intake.Add(*command, false);
  command->add_flag("--quiet", options->quiet, "No notices on standard error");
  command->footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput}));
  command->callback([options] { SetExitStatus(RunExplain(*options)); });
}

}  // namespace quorvel::host
