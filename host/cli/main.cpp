// quorvel: the command-line host. Grouping goes through libquorvel.so, loaded with dlopen as any
// host would load it; the reference-data tools work on the folders directly.
#include <CLI/CLI.hpp>

#include "host/cli/command_line.h"
#include "host/cli/commands.h"

int main(int argc, char** argv) {
  quorvel::host::CommandLine::Record(argc, argv);
  CLI::App app{"quorvel: HRG grouping of hospital activity"};
  app.set_version_flag("--version", "quorvel " QUORVEL_COMMAND_VERSION);
  app.require_subcommand(1);
  quorvel::host::RegisterGroupCommand(app);
  quorvel::host::RegisterExplainCommand(app);
  quorvel::host::RegisterSchemaCommand(app);
  quorvel::host::RegisterRefdataCommand(app);
  quorvel::host::RegisterServeCommand(app);
  quorvel::host::RegisterCompareCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Usage errors exit 1; --help and --version exit 0.
    int rc = app.exit(e);
    return rc == 0 ? 0 : 1;
  }
  return quorvel::host::ExitStatus();
}
