#include "refdata/plaintext_rows.h"

#include <algorithm>
#include <cstring>

#include "refdata/encrypted_csv_reader.h"

namespace quorvel {

PlaintextRows::PlaintextRows(char* text, size_t size, const ReaderOptions& options)
    : text_(text), size_(size), options_(options) {
  special_[static_cast<uint8_t>(options_.quote)] = true;
  special_[static_cast<uint8_t>(options_.separator)] = true;
  special_[static_cast<uint8_t>('\n')] = true;
  if (!options_.skipHeader) return;
  // The reader looks for the header's end in its first chunk only.
  const size_t chunk = std::min(size_, static_cast<size_t>(EncryptedCsvReader::kChunkSize));
  const void* lineFeed = std::memchr(text_, '\n', chunk);
  position_ = lineFeed ? static_cast<size_t>(static_cast<const char*>(lineFeed) - text_) + 1 : chunk;
  rowNumber_ = 1;
  nextLine_ = 2;
}

int32_t PlaintextRows::ReadRow() {
  fields_.clear();
  rowLine_ = nextLine_;
  const char quote = options_.quote;
  const char separator = options_.separator;
  // Quote bytes are dropped, so a field's bytes are moved down over them as it is read.
  char* field = text_ + position_;
  char* write = field;
  bool quoted = false;
  const char* end = text_ + size_;
  while (position_ < size_) {
    const char* begin = text_ + position_;
    const char* stop = begin;
    if (quoted) {
      const void* q = std::memchr(begin, quote, static_cast<size_t>(end - begin));
      stop = q ? static_cast<const char*>(q) : end;
      nextLine_ += std::count(begin, stop, '\n');
    } else {
      while (stop < end && !special_[static_cast<uint8_t>(*stop)]) ++stop;
    }
    const size_t run = static_cast<size_t>(stop - begin);
    if (write != begin) std::memmove(write, begin, run);
    write += run;
    position_ = static_cast<size_t>(stop - text_);
    if (stop == end) break;
    ++position_;
    const char byte = *stop;
    if (byte == quote) {
      quoted = !quoted;
    } else if (byte == separator) {
      fields_.emplace_back(field, static_cast<size_t>(write - field));
      field = write = text_ + position_;
    } else {
      fields_.emplace_back(field, static_cast<size_t>(write - field));
      ++rowNumber_;
      ++nextLine_;
      rowEndedByLineFeed_ = true;
      return FieldCount();
    }
  }
  rowEndedByLineFeed_ = false;
  if (write != field) {
    fields_.emplace_back(field, static_cast<size_t>(write - field));
    ++rowNumber_;
    return FieldCount();
  }
  fields_.clear();
  return 0;
}

}  // namespace quorvel
