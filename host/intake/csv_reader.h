// Reads CSV records from a stdio stream: cells separated by a delimiter (a comma unless told
// otherwise), records ended by LF or CRLF, cells in double quotes may hold delimiters, doubled
// quotes and line breaks. Each record carries the line it starts on so that a bad row can be
// reported where it is. Belongs to one thread.
//
// Told how many cells a record has (ExpectCells), the reader keeps one broken quote from
// swallowing the rows after it: a record that runs over a line break inside quotes and then turns
// out bad (the wrong number of cells, text right after a closing quote, the input ending inside the
// quote, longer than the record limit) is cut at that line break as a quoted cell never closed, and reading resumes on
// the line after it. Only the bytes since that line break are kept for this, never more than the limit.
#ifndef QUORVEL_HOST_INTAKE_CSV_READER_H_
#define QUORVEL_HOST_INTAKE_CSV_READER_H_

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

class CsvReader {
 public:
  struct Record {
    std::vector<std::string> cells;
    uint64_t line = 0;  // 1-based line of the record's first character
    std::string error;  // what was wrong with the record's syntax, or empty (its cells are then dropped)
  };

  static constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
  // The delimiters the detection knows, in the order it prefers them on a tie.
  static constexpr std::string_view kDelimiters = ",;\t|";

  // Does not take ownership of file. start: bytes already taken from file, read before it. A UTF-8
  // byte-order mark at the start is skipped.
  explicit CsvReader(std::FILE* file, std::string_view start = {}, char delimiter = ',');

  // A reader that takes from file a line at a time, never more than limit bytes in all, and keeps
  // every byte it took (Taken()): for a look at the first record of a stream that is then read
  // from its start again. A line at a time, a pipe's first record is read as soon as it is there.
  static CsvReader LineByLine(std::FILE* file, size_t limit, char delimiter = ',');
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;
  CsvReader(CsvReader&&) = default;

  // A record of more than bytes is bad: "the row is longer than ...", its cells not kept, the
  // rest of it read past without being held. What names the limit in that message ("--max-line").
  void SetMaxRecord(size_t bytes, std::string what);
  // Records have count cells (the header's); 0: any number, and no resynchronisation.
  void ExpectCells(size_t count) { expected_ = count; }

  // Reads the next record, passing over blank lines. False at the end of the input or when reading
  // failed (ReadError() then holds the errno). A quoted cell still open at the end of the input
  // ends the record with an error rather than losing the text.
  bool Next(Record& record);

  int ReadError() const { return readError_; }
  uint64_t BytesRead() const { return bytesRead_; }
  // A reader made by LineByLine: what it took from its file, and whether it stopped at its limit.
  const std::string& Taken() const { return taken_; }
  bool ReachedLimit() const { return reachedLimit_; }

  // The delimiter of a header line: of the kDelimiters, the one found most often outside quotes;
  // a comma when none is there.
  static char DetectDelimiter(std::string_view line);
  // How messages name a delimiter: "','", "tabs".
  static std::string Name(char delimiter);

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
  void SkipByteOrderMark();
  // Reads the record starting at the current place into record; what ends it.
  void ReadRecord(Record& record, bool& blank);
  // Puts the bytes kept since the record's first quoted line break back before the unread input.
  void Replay();

  std::FILE* file_;
  char delimiter_;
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

  size_t maxRecord_ = kNoLimit;
  std::string maxRecordName_;
  size_t expected_ = 0;
  // The record being read runs over a quoted line break: the bytes since, and the line after it.
  bool capturing_ = false;
  std::string replay_;
  uint64_t resumeLine_ = 0;
  uint64_t quoteLine_ = 0;  // where the quote that ran over the line break opened
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_CSV_READER_H_
