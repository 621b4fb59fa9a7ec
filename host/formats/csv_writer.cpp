#include "host/formats/csv_writer.h"

namespace quorvel::host {

void CsvWriter::Cell(std::string_view text) {
  if (rowStarted_) out_.push_back(',');
  rowStarted_ = true;
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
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
