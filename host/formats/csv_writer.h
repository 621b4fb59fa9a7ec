// Builds CSV text row by row into a string: a cell is quoted only when it holds a comma, a quote or
// a line break, and quotes inside are doubled, so any text survives a round trip. Belongs to one
// thread.
#ifndef QUORVEL_HOST_FORMATS_CSV_WRITER_H_
#define QUORVEL_HOST_FORMATS_CSV_WRITER_H_

#include <string>
#include <string_view>

namespace quorvel::host {

class CsvWriter {
 public:
  // Appends to out, which must outlive the writer.
  explicit CsvWriter(std::string& out) : out_(out) {}

  void Cell(std::string_view text);
  void EndRow();

 private:
  std::string& out_;
  bool rowStarted_ = false;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_FORMATS_CSV_WRITER_H_
