// quorvel: the command-line host. Grouping goes through libquorvel.so, loaded with dlopen as any
// host would load it; the reference-data tools work on the folders directly.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "host/cli/command_line.h"
#include "host/cli/commands.h"

namespace {

// "quorvel group", "quorvel refdata check": the command a parse error was met in.
std::string CommandName(const CLI::App& app) {
  std::string name = app.get_name();
  for (const CLI::App* at = &app; !at->get_subcommands().empty();) {
    at = at->get_subcommands().back();
    name += " " + at->get_name();
  }
  return name;
}

bool IsCommand(const CLI::App& app, const std::string& name) {
  try {
    return app.get_subcommand_ptr(name) != nullptr;
  } catch (const CLI::OptionNotFound&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel::host;
  CommandLine::Record(argc, argv);
  CLI::App app{"quorvel: HRG grouping of hospital activity", "quorvel"};
  app.set_version_flag("--version", "quorvel " QUORVEL_COMMAND_VERSION);
  app.require_subcommand(1);
  app.footer(ExitStatusHelp({kExitOk, kExitUsage, kExitReferenceData, kExitInput, kExitInterrupted, kExitTerminated}) +
             "Each command's --help lists the statuses it can end with.\n");
  RegisterGroupCommand(app);
  RegisterExplainCommand(app);
  RegisterSchemaCommand(app);
  RegisterRefdataCommand(app);
  RegisterServeCommand(app);
  RegisterCompareCommand(app);
  RegisterMapCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version exit 0 with what they print; usage errors exit 1, naming the command.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::string command = CommandName(app);
    if (command == "quorvel" && argc > 1 && argv[1][0] != '-' && !IsCommand(app, argv[1])) {
      std::fprintf(
          stderr,
          "quorvel: '%s' is not a command (group, explain, schema, refdata, serve, compare or map)\nRun 'quorvel "
          "--help' for them.\n",
          argv[1]);
      return kExitUsage;
    }
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for its options and exit statuses.\n", command.c_str(), e.what(),
                 command.c_str());
    return kExitUsage;
  }
  return ExitStatus();
}
