// Reads CSV records from a stdio stream: cells separated by commas, records ended by LF or CRLF,
// cells in double quotes may hold commas, doubled quotes and line breaks. Each record carries the
// line it starts on so that a bad row can be reported where it is. Belongs to one thread.
#ifndef QUORVEL_HOST_INTAKE_CSV_READER_H_
#define QUORVEL_HOST_INTAKE_CSV_READER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

class CsvReader {
 public:
  struct Record {
    std::vector<std::string> cells;
    uint64_t line = 0;  // 1-based line of the record's first character
    std::string error;  // what was wrong with the record's syntax, or empty
  };

  // Does not take ownership of file. start: bytes already taken from file, read before it. A UTF-8
  // byte-order mark at the start is skipped.
  explicit CsvReader(std::FILE* file, std::string_view start = {});

  // A reader that takes from file a line at a time, never more than limit bytes in all, and keeps
  // every byte it took (Taken()): for a look at the first record of a stream that is then read
  // from its start again. A line at a time, a pipe's first record is read as soon as it is there.
  static CsvReader LineByLine(std::FILE* file, size_t limit);
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;
  CsvReader(CsvReader&&) = default;

  // Reads the next record, passing over blank lines. False at the end of the input or when reading
  // failed (ReadError() then holds the errno). A quoted cell still open at the end of the input
  // ends the record with an error rather than losing the text.
  bool Next(Record& record);

  int ReadError() const { return readError_; }
  uint64_t BytesRead() const { return bytesRead_; }
  // A reader made by LineByLine: what it took from its file, and whether it stopped at its limit.
  const std::string& Taken() const { return taken_; }
  bool ReachedLimit() const { return reachedLimit_; }

 private:
  static constexpr int kEnd = -1;

  int Get() {
    if (pos_ == end_ && !Fill()) return kEnd;
    ++bytesRead_;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  int Peek() {
    if (pos_ == end_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  bool Fill();
  bool FillLine();

  std::FILE* file_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t line_ = 1;
  uint64_t bytesRead_ = 0;
  int readError_ = 0;
  bool atStart_ = true;
  bool lineByLine_ = false;
  size_t limit_ = 0;  // of a line-by-line reader
  bool reachedLimit_ = false;
  std::string taken_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_CSV_READER_H_
