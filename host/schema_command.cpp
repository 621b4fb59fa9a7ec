#include "host/commands.h"

namespace quorvel::host {

// Not yet available.
void RegisterSchemaCommand(CLI::App&) {}

}  // namespace quorvel::host
