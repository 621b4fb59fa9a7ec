// Which format a run reads and writes, "jsonl" or "csv": named by an option, else implied by the
// files' extensions. Stateless.
#ifndef QUORVEL_HOST_INTAKE_INPUT_FORMAT_H_
#define QUORVEL_HOST_INTAKE_INPUT_FORMAT_H_

#include <string>
#include <vector>

namespace quorvel::host {

class InputFormat {
 public:
  // The format a file name implies: "csv", "jsonl", or empty when its extension says neither.
  static std::string Of(const std::string& path);

  // chosen when not empty, else what the inputs' extensions agree on, else the output's, else
  // JSON lines. Empty with error set when the inputs disagree.
  static std::string Choose(const std::string& chosen, const std::vector<std::string>& inputs,
                            const std::string& output, std::string& error);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_INPUT_FORMAT_H_
