#include "host/commands.h"

namespace quorvel::host {

// Not yet available.
void RegisterGroupCommand(CLI::App&) {}

}  // namespace quorvel::host
