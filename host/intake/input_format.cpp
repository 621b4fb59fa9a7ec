#include "host/intake/input_format.h"

#include <cstring>

namespace quorvel::host {
namespace {

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

std::string InputFormat::Of(const std::string& path) {
  if (EndsWith(path, ".csv") || EndsWith(path, ".CSV")) return "csv";
  if (EndsWith(path, ".jsonl") || EndsWith(path, ".ndjson") || EndsWith(path, ".json")) return "jsonl";
  return {};
}

std::string InputFormat::Choose(const std::string& chosen, const std::vector<std::string>& inputs,
                                const std::string& output, std::string& error) {
  if (!chosen.empty()) return chosen;
  std::string found;
  for (const std::string& input : inputs) {
    std::string format = Of(input);
    if (format.empty()) continue;
    if (!found.empty() && found != format) {
      error = "the inputs are of different formats (" + found + " and " + format + "); group them separately";
      return {};
    }
    found = format;
  }
  if (found.empty()) found = Of(output);
  return found.empty() ? "jsonl" : found;
}

}  // namespace quorvel::host
