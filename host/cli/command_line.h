// The command line the process was started with, kept for records of a run (provenance): main
// records it once, before any subcommand runs; readers get it with the reference key left out.
#ifndef QUORVEL_HOST_CLI_COMMAND_LINE_H_
#define QUORVEL_HOST_CLI_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace quorvel::host {

class CommandLine {
 public:
  static void Record(int argc, const char* const* argv);

  // The arguments, the program first, with the value of every --key (given as "--key K" or
  // "--key=K") replaced by kHidden.
  static std::vector<std::string> WithoutKey();

  static constexpr const char* kHidden = "(not recorded)";
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_CLI_COMMAND_LINE_H_
