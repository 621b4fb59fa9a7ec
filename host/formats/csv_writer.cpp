#include "host/formats/csv_writer.h"

namespace quorvel::host {
namespace {

// A look at each byte: string_view::find_first_of searches the four characters once per byte of
// the text, and the output's every cell passes through here.
bool NeedsQuotes(std::string_view text) {
  for (const char c : text) {
    if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
  }
  return false;
}

}  // namespace

void CsvWriter::Cell(std::string_view text) {
  if (rowStarted_) out_.push_back(',');
  rowStarted_ = true;
  if (!NeedsQuotes(text)) {
    out_.append(text);
    return;
  }
  out_.push_back('"');
  for (char c : text) {
    if (c == '"') out_.push_back('"');
    out_.push_back(c);
  }
  out_.push_back('"');
}

void CsvWriter::EndRow() {
  out_.push_back('\n');
  rowStarted_ = false;
}

}  // namespace quorvel::host
