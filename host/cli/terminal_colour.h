// Whether the command's readable output may be coloured: only on a terminal, and never when the
// user asks for none (NO_COLOR set and not empty, as everywhere). Stateless.
#ifndef QUORVEL_HOST_CLI_TERMINAL_COLOUR_H_
#define QUORVEL_HOST_CLI_TERMINAL_COLOUR_H_

namespace quorvel::host {

class TerminalColour {
 public:
  static bool ForStandardOutput();
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_CLI_TERMINAL_COLOUR_H_
