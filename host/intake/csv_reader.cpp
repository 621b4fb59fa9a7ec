#include "host/intake/csv_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "host/base/byte_size.h"

namespace quorvel::host {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

std::string NotClosed(uint64_t line) {
  return "a quoted cell opened on line " + std::to_string(line) + " is not closed";
}

}  // namespace

CsvReader::CsvReader(std::FILE* file, std::string_view start, char delimiter)
    : file_(file), delimiter_(delimiter), buffer_(start.begin(), start.end()), end_(start.size()) {
  if (buffer_.size() < kBufferSize) buffer_.resize(kBufferSize);
}

CsvReader CsvReader::LineByLine(std::FILE* file, size_t limit, char delimiter) {
  CsvReader reader(file, {}, delimiter);
  reader.lineByLine_ = true;
  reader.limit_ = limit;
  return reader;
}

void CsvReader::SetMaxRecord(size_t bytes, std::string what) {
  maxRecord_ = bytes ? bytes : 1;
  maxRecordName_ = std::move(what);
}

char CsvReader::DetectDelimiter(std::string_view line) {
  size_t counts[kDelimiters.size()] = {};
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n') break;
    const size_t at = kDelimiters.find(c);
    if (at != std::string_view::npos) ++counts[at];
  }
  size_t best = 0;
  for (size_t i = 1; i < kDelimiters.size(); ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  return kDelimiters[best];
}

std::string CsvReader::Name(char delimiter) {
  if (delimiter == '\t') return "tabs";
  return std::string("'") + delimiter + "'";
}

bool CsvReader::FillLine() {
  if (taken_.size() >= limit_) {
    reachedLimit_ = true;
    return false;
  }
  size_t n = 0;
  int c = 0;
  while (n < buffer_.size() && taken_.size() + n < limit_ && (c = std::getc(file_)) != EOF) {
    buffer_[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) {
    if (std::ferror(file_)) readError_ = errno ? errno : EIO;
    return false;
  }
  taken_.append(buffer_.data(), n);
  pos_ = 0;
  end_ = n;
  return true;
}

bool CsvReader::Fill() {
  if (readError_ || !file_) return false;
  if (lineByLine_) return FillLine();
  // A replay may have made the buffer larger; it need not stay so.
  if (buffer_.size() > kBufferSize) {
    buffer_.resize(kBufferSize);
    buffer_.shrink_to_fit();
  }
  size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (n == 0) {
    if (std::ferror(file_)) readError_ = errno ? errno : EIO;
    return false;
  }
  pos_ = 0;
  end_ = n;
  return true;
}

void CsvReader::SkipByteOrderMark() {
  if (Peek() != 0xEF) return;
  // Spreadsheets often start a UTF-8 export with a byte-order mark; it is not part of a cell.
  static constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
  size_t matched = 0;
  while (matched < 3 && end_ - pos_ > matched && static_cast<unsigned char>(buffer_[pos_ + matched]) == kBom[matched]) {
    ++matched;
  }
  if (matched == 3) {
    pos_ += 3;
    bytesRead_ += 3;
  }
}

void CsvReader::Replay() {
  std::vector<char> rest;
  rest.reserve(std::max(kBufferSize, replay_.size() + (end_ - pos_)));
  rest.insert(rest.end(), replay_.begin(), replay_.end());
  rest.insert(rest.end(), buffer_.begin() + static_cast<ptrdiff_t>(pos_),
              buffer_.begin() + static_cast<ptrdiff_t>(end_));
  end_ = rest.size();
  pos_ = 0;
  if (rest.size() < kBufferSize) rest.resize(kBufferSize);
  buffer_.swap(rest);
  bytesRead_ -= replay_.size();
  line_ = resumeLine_;
}

void CsvReader::ReadRecord(Record& record, bool& blank) {
  size_t count = 0;
  size_t cellSize = 0;  // bytes the cell holds, kept or not
  std::string* cell = nullptr;
  const uint64_t start = bytesRead_;
  bool oversize = false;
  bool cut = false;    // the record ends here, at a resynchronisation
  bool stray = false;  // text right after a closing quote, which well-formed CSV never has
  capturing_ = false;
  replay_.clear();
  // Cells for a whole record at once: starting one is then only taking the next.
  if (record.cells.size() < expected_) record.cells.resize(expected_);
  // Both run for every cell and every byte: left to itself the compiler calls them, and reading a
  // wide extract took a third longer.
  auto startCell = [&]() __attribute__((always_inline)) {
    // Past the limit no cell is added: a row of nothing but delimiters holds no memory either.
    if (!oversize || count == 0) {
      if (count == record.cells.size()) [[unlikely]]
        record.cells.emplace_back();
      cell = &record.cells[count++];
    }
    cell->clear();
    cellSize = 0;
  };
  // Whether the bytes are being kept for a resynchronisation, in a local the compiler can keep in a
  // register (capturing_ says so to Replay).
  bool capture = false;
  auto take = [&]() __attribute__((always_inline)) {
    const int got = Get();
    if (capture && got != kEnd) [[unlikely]]
      replay_.push_back(static_cast<char>(got));
    return got;
  };
  auto put = [&](int c) __attribute__((always_inline)) {
    ++cellSize;
    if (!oversize) cell->push_back(static_cast<char>(c));
  };
  // The byte past which the record is too long; once it is, never again.
  uint64_t limit = maxRecord_ == kNoLimit ? UINT64_MAX : start + maxRecord_;
  auto measure = [&]() __attribute__((always_inline)) {
    if (bytesRead_ <= limit) [[likely]]
      return;
    oversize = true;
    limit = UINT64_MAX;
    for (size_t i = 0; i < count; ++i) std::string().swap(record.cells[i]);
  };
  startCell();
  int c = take();
  for (;;) {
    measure();
    if (c == '"' && cellSize == 0) {
      blank = false;
      const uint64_t openedOn = line_;
      for (;;) {
        c = take();
        measure();
        if (c == kEnd) {
          record.error = NotClosed(openedOn);
          break;
        }
        if (c == '"') {
          if (Peek() != '"') break;
          c = take();
        } else if (c == '\n') {
          ++line_;
          if (expected_ && !capturing_) {
            capturing_ = capture = true;
            resumeLine_ = line_;
            quoteLine_ = openedOn;
          }
        }
        put(c);
        // Over the limit inside quotes that ran over a line break: most likely a quote never
        // closed, and nothing more of it is read.
        if (oversize && capturing_) {
          cut = true;
          break;
        }
      }
      if (c == kEnd || cut) break;
      c = take();
      stray = stray || (c != delimiter_ && c != '\n' && c != '\r' && c != kEnd);
      continue;  // whatever follows the closing quote is read as usual
    }
    if (c == delimiter_) {
      blank = false;
      startCell();
    } else if (c == '\n') {
      ++line_;
      break;
    } else if (c == '\r' && Peek() == '\n') {
      // CRLF: the LF ends the record.
    } else if (c == kEnd) {
      break;
    } else {
      blank = false;
      put(c);
    }
    c = take();
  }
  record.cells.resize(count);
  const bool bad = cut || oversize || stray || !record.error.empty() || (expected_ && count != expected_);
  if (capturing_ && bad) {
    capturing_ = false;
    record.error = NotClosed(quoteLine_);
    record.cells.clear();
    Replay();
  } else if (oversize) {
    record.error = "the row is longer than " + ByteSize::Text(maxRecord_) + ", the most " + maxRecordName_ + " allows";
    record.cells.clear();
  }
  capturing_ = false;
  replay_.clear();
  if (replay_.capacity() > kBufferSize) replay_.shrink_to_fit();
}

bool CsvReader::Next(Record& record) {
  if (atStart_) {
    atStart_ = false;
    SkipByteOrderMark();
  }
  for (;;) {
    record.error.clear();
    record.line = line_;
    if (Peek() == kEnd) {
      record.cells.clear();
      return false;
    }
    bool blank = true;  // nothing but the line break so far
    ReadRecord(record, blank);
    if (!blank || !record.error.empty()) return true;
  }
}

}  // namespace quorvel::host
