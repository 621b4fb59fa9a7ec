#include "host/base/exit_status.h"

#include <cstdio>

namespace quorvel::host {
namespace {
int gExitStatus = kExitOk;

const char* Meaning(int status) {
  switch (status) {
    case kExitOk:
      return "success (a bad input record is no failure: it gets its output record)";
    case kExitUsage:
      return "usage error, or output that cannot be written";
    case kExitReferenceData:
      return "the plug-in or the reference data could not be prepared, or failed its check";
    case kExitInput:
      return "an input could not be read";
    case kExitInterrupted:
      return "interrupted by SIGINT (Ctrl-C); nothing half-written is left at the output's path";
    case kExitTerminated:
      return "interrupted by SIGTERM; likewise";
    default:
      return "";
  }
}
}  // namespace

void SetExitStatus(int status) { gExitStatus = status; }
int ExitStatus() { return gExitStatus; }

std::string ExitStatusHelp(std::initializer_list<int> statuses) {
  std::string text = "Exit status:\n";
  for (int status : statuses) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-4d %s\n", status, Meaning(status));
    text += line;
  }
  return text;
}

}  // namespace quorvel::host
