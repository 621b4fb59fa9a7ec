// Names for codes: HRGs, diagnoses and procedures, read from label files the user supplies (CSV,
// one `code,description` a row) and from the reference data's own descriptions. Filled once before
// a run or a service starts, then only read: safe to share between threads once filled.
#ifndef QUORVEL_HOST_INTAKE_CODE_LABELS_H_
#define QUORVEL_HOST_INTAKE_CODE_LABELS_H_

#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvel::host {

class CodeLabels {
 public:
  // Reads a labels file: an optional header row `code,description`, then one code and its
  // description a row (quoted as CSV requires when the description holds a comma). Empty on
  // success; otherwise what is wrong, with the file and line, and nothing of the file is kept.
  // A code given again, in this file or a later one, takes the later description.
  std::string Load(const std::string& path);

  // Adds one label (a later Add or Load of the same code replaces it). Codes are compared as
  // Normalised says, so "i21.0" finds "I210".
  void Add(std::string_view code, std::string_view description);

  // The description of code, or empty when none is known.
  std::string_view Find(std::string_view code) const;

  bool Empty() const { return labels_.empty(); }
  size_t Size() const { return labels_.size(); }

  // A code as labels are keyed: trimmed, upper case, without the dots and spaces that some code
  // lists write inside codes ("I21.0", "W37 1").
  static std::string Normalised(std::string_view code);

 private:
  std::unordered_map<std::string, std::string> labels_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_CODE_LABELS_H_
