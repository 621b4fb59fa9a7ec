#include "refdata/encrypted_csv_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quorvel {

bool EncryptedCsvReader::Open(const std::string& fileName, const std::string& key, const ReaderOptions& options) {
  if (key.empty()) return false;
  cipher_.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  // Unbuffered: each chunk is read straight into chunk_, with no second copy.
  input_.rdbuf()->pubsetbuf(nullptr, 0);
  input_.open(fileName, std::ios::in | std::ios::binary);
  options_ = options;
  position_ = 0;
  count_ = 0;
  chunkStart_ = 0;
  lastReadWasFull_ = false;
  rowNumber_ = 0;
  nextLine_ = 1;
  rowLine_ = 0;
  std::memset(special_, 0, sizeof special_);
  special_[static_cast<uint8_t>(options_.quote)] = true;
  special_[static_cast<uint8_t>(options_.separator)] = true;
  special_[static_cast<uint8_t>('\n')] = true;
  if (!input_.is_open() || !input_) return false;
  // A folder opens like a file on some systems and then reads nothing; it is not a reference file.
  std::error_code ignored;
  if (std::filesystem::is_directory(fileName, ignored)) return false;
  if (!options_.skipHeader) return true;
  FillChunk();
  const void* lineFeed = std::memchr(chunk_, '\n', static_cast<size_t>(count_));
  position_ = lineFeed ? static_cast<int32_t>(static_cast<const uint8_t*>(lineFeed) - chunk_) + 1 : count_;
  rowNumber_ = 1;
  nextLine_ = 2;
  return true;
}

void EncryptedCsvReader::FillChunk() {
  chunkStart_ += count_;
  position_ = 0;
  input_.read(reinterpret_cast<char*>(chunk_), kChunkSize);
  const auto n = static_cast<int32_t>(input_.gcount());
  lastReadWasFull_ = n == kChunkSize;
  // A trailing partial block cannot be deciphered; its bytes are dropped rather than read as noise.
  count_ = n & ~7;
  cipher_.DecryptBlocksLittleEndian(chunk_, static_cast<size_t>(count_ / 8));
}

int32_t EncryptedCsvReader::ReadRow() {
  fieldCount_ = 0;
  rowLine_ = nextLine_;
  std::string* field = &AddField();
  bool quoted = false;
  const auto quote = static_cast<uint8_t>(options_.quote);
  const auto separator = static_cast<uint8_t>(options_.separator);
  while (true) {
    if (position_ >= count_ && input_.is_open() && input_) FillChunk();
    // Runs of ordinary bytes are appended at once; only quote, separator and line feed stop them.
    while (position_ < count_) {
      const uint8_t* begin = chunk_ + position_;
      const uint8_t* end = chunk_ + count_;
      const uint8_t* stop = begin;
      if (quoted) {
        const void* q = std::memchr(begin, quote, static_cast<size_t>(end - begin));
        stop = q ? static_cast<const uint8_t*>(q) : end;
      } else {
        while (stop < end && !special_[*stop]) ++stop;
      }
      field->append(reinterpret_cast<const char*>(begin), static_cast<size_t>(stop - begin));
      // Only a quoted run can hold a line break; an unquoted one stops at it.
      if (quoted) nextLine_ += std::count(begin, stop, static_cast<uint8_t>('\n'));
      position_ = static_cast<int32_t>(stop - chunk_);
      if (stop == end) break;
      ++position_;
      const uint8_t byte = *stop;
      if (byte == quote) {
        quoted = !quoted;
      } else if (byte == separator) {
        field = &AddField();
      } else {
        ++rowNumber_;
        ++nextLine_;
        rowEndedByLineFeed_ = true;
        return fieldCount_;
      }
    }
    if (!lastReadWasFull_ || !input_) break;
  }
  rowEndedByLineFeed_ = false;
  if (!field->empty()) {
    ++rowNumber_;
    return fieldCount_;
  }
  fieldCount_ = 0;
  return 0;
}

}  // namespace quorvel
