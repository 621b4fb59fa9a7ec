// Reads one enciphered reference file row by row: deciphers it in 4096-byte chunks in place and
// splits each line into fields by the separator and quote of its ReaderOptions. One reader serves
// one file on one thread; it is not to be shared.
#ifndef QUORVEL_REFDATA_ENCRYPTED_CSV_READER_H_
#define QUORVEL_REFDATA_ENCRYPTED_CSV_READER_H_

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "refdata/blowfish.h"
#include "refdata/reader_options.h"

namespace quorvel {

class EncryptedCsvReader {
 public:
  static constexpr int32_t kChunkSize = 4096;

  // Keys the cipher with key and opens fileName for binary reading; with options.skipHeader set,
  // discards the first line (or, when the first chunk holds no line feed, that whole chunk).
  // False when the file cannot be opened. A wrong key is not detected: the rows read as noise.
  bool Open(const std::string& fileName, const std::string& key, const ReaderOptions& options);

  // Reads the next row: returns its number of fields (at least 1), or 0 when no row is left. A
  // final line without a line feed still counts when its last field is not empty.
  int32_t ReadRow();

  // The fields of the row last read, valid until the next ReadRow.
  int32_t FieldCount() const { return fieldCount_; }
  const std::string& Field(int32_t index) const { return fields_[static_cast<size_t>(index)]; }

  // The 1-based number of the row last read, a skipped header counting as row 1: where a loader
  // says a bad row is.
  int64_t RowNumber() const { return rowNumber_; }
  // The 1-based line of the deciphered file on which the row last read begins, every line counted
  // (a skipped header, and the line breaks inside quoted fields): where an editor finds the row.
  int64_t LineNumber() const { return rowLine_; }

  // How many deciphered bytes the reader has consumed: after a ReadRow, the offset in the plaintext
  // just past the row it returned. Lets a tool say what lies beyond the row that ends a table.
  int64_t Offset() const { return chunkStart_ + position_; }
  // Whether the row last read ended at a line feed, rather than at the end of the data.
  bool RowEndedByLineFeed() const { return rowEndedByLineFeed_; }

 private:
  // Reads and deciphers the next chunk.
  void FillChunk();
  std::string& AddField() {
    if (static_cast<size_t>(fieldCount_) == fields_.size()) fields_.emplace_back();
    std::string& field = fields_[static_cast<size_t>(fieldCount_++)];
    field.clear();
    return field;
  }

  Blowfish cipher_;
  std::ifstream input_;
  int32_t position_ = 0;
  int32_t count_ = 0;
  int64_t chunkStart_ = 0;  // plaintext offset of chunk_[0]
  bool lastReadWasFull_ = false;
  alignas(8) uint8_t chunk_[kChunkSize];
  // Strings are kept between rows so their capacity is reused; only the first fieldCount_ count.
  std::vector<std::string> fields_;
  int32_t fieldCount_ = 0;
  ReaderOptions options_;
  bool special_[256] = {};  // quote, separator and line feed: the bytes that end a run of data
  int64_t rowNumber_ = 0;
  int64_t nextLine_ = 1;  // the line the next row begins on
  int64_t rowLine_ = 0;
  bool rowEndedByLineFeed_ = false;
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_ENCRYPTED_CSV_READER_H_
