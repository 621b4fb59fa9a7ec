// The exit statuses of quorvel, the same in every subcommand, and the status of the run: set by the
// subcommand that ran, returned by main. Belongs to the command's main thread.
#ifndef QUORVEL_HOST_BASE_EXIT_STATUS_H_
#define QUORVEL_HOST_BASE_EXIT_STATUS_H_

#include <initializer_list>
#include <string>

namespace quorvel::host {

enum Exit : int {
  kExitOk = 0,
  kExitUsage = 1,          // a usage error, or output that cannot be written
  kExitReferenceData = 2,  // the plug-in or the reference data could not be prepared
  kExitInput = 3,          // an input could not be read (or, for CSV, its header cannot be grouped)
  kExitInterrupted = 130,  // SIGINT
  kExitTerminated = 143,   // SIGTERM
};

void SetExitStatus(int status);
int ExitStatus();

// The "Exit status:" part of a --help, listing the statuses given.
std::string ExitStatusHelp(std::initializer_list<int> statuses);

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BASE_EXIT_STATUS_H_
