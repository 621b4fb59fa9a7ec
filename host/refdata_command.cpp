#include "host/commands.h"

namespace quorvel::host {

// Not yet available.
void RegisterRefdataCommand(CLI::App&) {}

}  // namespace quorvel::host
