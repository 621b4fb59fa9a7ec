// What the commands that read records (group, explain) decide alike before a run: the format of
// the inputs and the number of worker threads. Stateless; safe on any thread.
#ifndef QUORVEL_HOST_CLI_RUN_CHOICES_H_
#define QUORVEL_HOST_CLI_RUN_CHOICES_H_

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::host {

class RunChoices {
 public:
  // The format a file name implies: "csv", "jsonl", or empty when its extension says neither.
  static std::string FormatOf(const std::string& path);
  // The format of the run: format when given, else what the inputs' extensions agree on, else the
  // output's, else JSON lines. Empty with error set when the inputs disagree.
  static std::string ChooseFormat(const std::string& format, const std::vector<std::string>& inputs,
                                  const std::string& output, std::string& error);
  // The cores this process may run on.
  static size_t AllCores();
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_CLI_RUN_CHOICES_H_
