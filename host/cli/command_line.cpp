#include "host/cli/command_line.h"

#include <string_view>

namespace quorvel::host {
namespace {

std::vector<std::string>& Recorded() {
  static std::vector<std::string> arguments;
  return arguments;
}

constexpr std::string_view kKeyOption = "--key";

}  // namespace

void CommandLine::Record(int argc, const char* const* argv) { Recorded().assign(argv, argv + argc); }

std::vector<std::string> CommandLine::WithoutKey() {
  const std::vector<std::string>& arguments = Recorded();
  std::vector<std::string> shown;
  shown.reserve(arguments.size());
  bool keyFollows = false;
  for (const std::string& argument : arguments) {
    if (keyFollows) {
      shown.push_back(kHidden);
      keyFollows = false;
    } else if (argument == kKeyOption) {
      shown.push_back(argument);
      keyFollows = true;
    } else if (argument.starts_with(std::string(kKeyOption) + "=")) {
      shown.push_back(std::string(kKeyOption) + "=" + kHidden);
    } else {
      shown.push_back(argument);
    }
  }
  return shown;
}

}  // namespace quorvel::host
