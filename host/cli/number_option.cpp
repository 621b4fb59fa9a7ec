#include "host/cli/number_option.h"

#include <cerrno>
#include <cstdlib>

namespace quorvel::host {

CLI::Validator WholeNumber(uint64_t low, uint64_t high, const std::string& what) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
          return "'" + text + "' is not a number: give " + what + ", " + range;
        }
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == ERANGE || value < low || value > high) {
          return text + " is out of range: give " + what + ", " + range;
        }
        return {};
      },
      range);
}

}  // namespace quorvel::host
