#include "host/cli/exit_status.h"

namespace quorvel::host {
namespace {
int gExitStatus = kExitOk;
}

void SetExitStatus(int status) { gExitStatus = status; }
int ExitStatus() { return gExitStatus; }

}  // namespace quorvel::host
