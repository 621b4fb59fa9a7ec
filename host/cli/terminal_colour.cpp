#include "host/cli/terminal_colour.h"

#include <unistd.h>

#include <cstdlib>

namespace quorvel::host {

bool TerminalColour::ForStandardOutput() {
  const char* noColour = std::getenv("NO_COLOR");
  return isatty(STDOUT_FILENO) && !(noColour && *noColour);
}

}  // namespace quorvel::host
