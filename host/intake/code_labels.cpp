#include "host/intake/code_labels.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/utf8_text.h"
#include "host/intake/csv_reader.h"

namespace quorvel::host {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsHeader(const CsvReader::Record& record) {
  if (record.cells.size() != 2) return false;
  return CodeLabels::Normalised(record.cells[0]) == "CODE" && CodeLabels::Normalised(record.cells[1]) == "DESCRIPTION";
}

}  // namespace

std::string CodeLabels::Normalised(std::string_view code) {
  std::string out;
  out.reserve(code.size());
  for (const char c : Trimmed(code)) {
    if (c == '.' || c == ' ') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

void CodeLabels::Add(std::string_view code, std::string_view description) {
  labels_.insert_or_assign(Normalised(code), std::string(Trimmed(description)));
}

std::string_view CodeLabels::Find(std::string_view code) const {
  if (labels_.empty()) return {};
  const auto found = labels_.find(Normalised(code));
  return found == labels_.end() ? std::string_view() : std::string_view(found->second);
}

std::string CodeLabels::Load(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return "labels file " + path + " cannot be opened: " + std::strerror(errno);
  CsvReader reader(file.get());
  CsvReader::Record record;
  std::vector<std::pair<std::string, std::string>> read;
  const auto where = [&](uint64_t line) { return "labels file " + path + " line " + std::to_string(line) + ": "; };
  bool first = true;
  while (reader.Next(record)) {
    if (!record.error.empty()) return where(record.line) + record.error;
    if (first && IsHeader(record)) {
      first = false;
      continue;
    }
    first = false;
    if (record.cells.size() != 2) {
      return where(record.line) + std::to_string(record.cells.size()) +
             " cells where a label has 2, code and description (quote a description that holds a comma)";
    }
    if (Normalised(record.cells[0]).empty()) return where(record.line) + "no code before the description";
    for (const auto& cell : record.cells) {
      if (!Utf8Text::IsValid(cell)) return where(record.line) + "not UTF-8 text (save the file as UTF-8)";
    }
    read.emplace_back(std::move(record.cells[0]), std::move(record.cells[1]));
  }
  if (reader.ReadError() != 0)
    return "labels file " + path + " could not be read: " + std::strerror(reader.ReadError());
  for (const auto& [code, description] : read) Add(code, description);
  return {};
}

}  // namespace quorvel::host
