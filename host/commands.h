// The subcommands of quorvel. Each Register function adds its subcommand to the application; the
// subcommand's callback runs the work and records the process exit status.
#ifndef QUORVEL_HOST_COMMANDS_H_
#define QUORVEL_HOST_COMMANDS_H_

#include <CLI/CLI.hpp>

namespace quorvel::host {

// Exit statuses of the command.
enum Exit : int { kExitOk = 0, kExitUsage = 1, kExitReferenceData = 2, kExitInput = 3 };

void RegisterGroupCommand(CLI::App& app);    // host/group_command.cpp
void RegisterSchemaCommand(CLI::App& app);   // host/schema_command.cpp
void RegisterRefdataCommand(CLI::App& app);  // host/refdata_command.cpp
void RegisterServeCommand(CLI::App& app);    // host/service/serve_command.cpp

// Set by the subcommand that ran; main returns it.
void SetExitStatus(int status);
int ExitStatus();

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_COMMANDS_H_
