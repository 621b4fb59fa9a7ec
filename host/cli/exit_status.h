// The exit statuses of quorvel, the same in every subcommand, and the status of the run: set by the
// subcommand that ran, returned by main. Belongs to the command's main thread.
#ifndef QUORVEL_HOST_CLI_EXIT_STATUS_H_
#define QUORVEL_HOST_CLI_EXIT_STATUS_H_

namespace quorvel::host {

enum Exit : int { kExitOk = 0, kExitUsage = 1, kExitReferenceData = 2, kExitInput = 3 };

void SetExitStatus(int status);
int ExitStatus();

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_CLI_EXIT_STATUS_H_
