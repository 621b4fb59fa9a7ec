#include "host/cli/run_choices.h"

#include <sched.h>

#include <cstring>
#include <thread>

namespace quorvel::host {
namespace {

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

std::string RunChoices::FormatOf(const std::string& path) {
  if (EndsWith(path, ".csv") || EndsWith(path, ".CSV")) return "csv";
  if (EndsWith(path, ".jsonl") || EndsWith(path, ".ndjson") || EndsWith(path, ".json")) return "jsonl";
  return {};
}

std::string RunChoices::ChooseFormat(const std::string& format, const std::vector<std::string>& inputs,
                                     const std::string& output, std::string& error) {
  if (!format.empty()) return format;
  std::string chosen;
  for (const std::string& input : inputs) {
    std::string implied = FormatOf(input);
    if (implied.empty()) continue;
    if (!chosen.empty() && chosen != implied) {
      error = "the inputs are of different formats (" + chosen + " and " + implied + "); group them separately";
      return {};
    }
    chosen = implied;
  }
  if (chosen.empty()) chosen = FormatOf(output);
  return chosen.empty() ? "jsonl" : chosen;
}

size_t RunChoices::AllCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(CPU_COUNT(&set));
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

}  // namespace quorvel::host
