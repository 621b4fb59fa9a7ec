// A command-line value that must be a whole number within a range, such as --threads: a text that
// is not a number, or one outside the range, is refused with a message that says which and what to
// give. Stateless; safe to share.
#ifndef QUORVEL_HOST_CLI_NUMBER_OPTION_H_
#define QUORVEL_HOST_CLI_NUMBER_OPTION_H_

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace quorvel::host {

// what: what the number counts, for the message ("the count of worker threads").
CLI::Validator WholeNumber(uint64_t low, uint64_t high, const std::string& what);

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_CLI_NUMBER_OPTION_H_
