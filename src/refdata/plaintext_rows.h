// Splits the deciphered text of one reference file into rows of fields exactly as
// EncryptedCsvReader does when it reads the enciphered file chunk by chunk (the same header rule,
// quoting, row ends and row and line numbers), but over the whole text at once: a field is a view
// into the text, which it unquotes in place. Used by the loader, which deciphers the files first
// (on several threads); one object serves one file on one thread.
#ifndef QUORVEL_REFDATA_PLAINTEXT_ROWS_H_
#define QUORVEL_REFDATA_PLAINTEXT_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "refdata/reader_options.h"

namespace quorvel {

class PlaintextRows {
 public:
  // text: the deciphered file, whole blocks only (the reader drops a final partial block); it is
  // changed in place and must outlive the rows. With options.skipHeader set, the first line is
  // passed over, or the first 4096 bytes when they hold no line feed, as the reader does.
  PlaintextRows(char* text, size_t size, const ReaderOptions& options);

  // Reads the next row: returns its number of fields (at least 1), or 0 when no row is left. A
  // final line without a line feed still counts when its last field is not empty.
  int32_t ReadRow();

  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }
  // A field of the row last read, valid as long as the text.
  std::string_view Field(int32_t index) const { return fields_[static_cast<size_t>(index)]; }
  std::string_view operator[](int32_t index) const { return Field(index); }

  // As EncryptedCsvReader's: the 1-based row number (a skipped header counting as row 1) and the
  // line of the file the row began on.
  int64_t RowNumber() const { return rowNumber_; }
  int64_t LineNumber() const { return rowLine_; }
  // How many bytes of the text the rows read so far took: after a ReadRow, the offset just past
  // the row it returned (or the end, once none is left). Lets a tool say what lies beyond the row
  // that ends a table.
  size_t Offset() const { return position_; }
  // Whether the row last read ended at a line feed, rather than at the end of the text.
  bool RowEndedByLineFeed() const { return rowEndedByLineFeed_; }

 private:
  char* text_;
  size_t size_;
  size_t position_ = 0;
  ReaderOptions options_;
  bool special_[256] = {};
  std::vector<std::string_view> fields_;
  int64_t rowNumber_ = 0;
  int64_t nextLine_ = 1;
  int64_t rowLine_ = 0;
  bool rowEndedByLineFeed_ = false;
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_PLAINTEXT_ROWS_H_
