#include "host/intake/csv_reader.h"

#include <cerrno>

namespace quorvel::host {
namespace {
constexpr size_t kBufferSize = 64 * 1024;
}

CsvReader::CsvReader(std::FILE* file, std::string_view start)
    : file_(file), buffer_(start.begin(), start.end()), end_(start.size()) {
  if (buffer_.size() < kBufferSize) buffer_.resize(kBufferSize);
}

CsvReader CsvReader::LineByLine(std::FILE* file, size_t limit) {
  CsvReader reader(file);
  reader.lineByLine_ = true;
  reader.limit_ = limit;
  return reader;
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
  size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (n == 0) {
    if (std::ferror(file_)) readError_ = errno ? errno : EIO;
    return false;
  }
  pos_ = 0;
  end_ = n;
  return true;
}

bool CsvReader::Next(Record& record) {
  if (atStart_) {
    atStart_ = false;
    if (Peek() == 0xEF) {
      // Spreadsheets often start a UTF-8 export with a byte-order mark; it is not part of a cell.
      static constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
      size_t matched = 0;
      while (matched < 3 && end_ - pos_ > matched &&
             static_cast<unsigned char>(buffer_[pos_ + matched]) == kBom[matched]) {
        ++matched;
      }
      if (matched == 3) {
        pos_ += 3;
        bytesRead_ += 3;
      }
    }
  }
  for (;;) {
    size_t count = 0;
    auto startCell = [&]() -> std::string& {
      if (count == record.cells.size()) record.cells.emplace_back();
      std::string& cell = record.cells[count++];
      cell.clear();
      return cell;
    };
    record.error.clear();
    record.line = line_;
    int c = Get();
    if (c == kEnd) {
      record.cells.clear();
      return false;
    }
    bool blank = true;  // nothing but the line break so far
    std::string* cell = &startCell();
    for (;;) {
      if (c == '"' && cell->empty()) {
        blank = false;
        uint64_t openedOn = line_;
        for (;;) {
          c = Get();
          if (c == kEnd) {
            record.error = "a quoted cell opened on line " + std::to_string(openedOn) + " is not closed";
            break;
          }
          if (c == '"') {
            if (Peek() != '"') break;
            c = Get();
          } else if (c == '\n') {
            ++line_;
          }
          cell->push_back(static_cast<char>(c));
        }
        if (c == kEnd) break;
        c = Get();
        continue;  // whatever follows the closing quote is read as usual
      }
      if (c == ',') {
        blank = false;
        cell = &startCell();
      } else if (c == '\n') {
        ++line_;
        break;
      } else if (c == '\r' && Peek() == '\n') {
        // CRLF: the LF ends the record.
      } else if (c == kEnd) {
        break;
      } else {
        blank = false;
        cell->push_back(static_cast<char>(c));
      }
      c = Get();
    }
    record.cells.resize(count);
    if (blank && record.error.empty()) {
      if (c == kEnd) {
        record.cells.clear();
        return false;
      }
      continue;
    }
    return true;
  }
}

}  // namespace quorvel::host
