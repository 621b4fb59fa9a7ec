// The subcommands of quorvel. Each Register function adds its subcommand to the application; the
// subcommand's callback runs the work and records the process exit status.
#ifndef QUORVEL_HOST_CLI_COMMANDS_H_
#define QUORVEL_HOST_CLI_COMMANDS_H_

#include <CLI/CLI.hpp>

#include "host/base/exit_status.h"

namespace quorvel::host {

void RegisterGroupCommand(CLI::App& app);    // host/cli/group_command.cpp
void RegisterExplainCommand(CLI::App& app);  // host/cli/explain_command.cpp
void RegisterSchemaCommand(CLI::App& app);   // host/cli/schema_command.cpp
void RegisterRefdataCommand(CLI::App& app);  // host/cli/refdata_command.cpp
void RegisterServeCommand(CLI::App& app);    // host/cli/serve_command.cpp
void RegisterCompareCommand(CLI::App& app);  // host/cli/compare_command.cpp
void RegisterMapCommand(CLI::App& app);      // host/cli/map_command.cpp

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_CLI_COMMANDS_H_
