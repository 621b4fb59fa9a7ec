// A RapidJSON output stream over a caller's buffer: characters beyond the capacity are dropped but
// counted, so one pass both fills the buffer and measures the whole text. No NUL is written.
// Belongs to one call.
#ifndef QUORVEL_PLUGIN_FIXED_BUFFER_STREAM_H_
#define QUORVEL_PLUGIN_FIXED_BUFFER_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvel {

class FixedBufferStream {
 public:
  using Ch = char;

  FixedBufferStream(char* buffer, uint64_t capacity) : buffer_(buffer), capacity_(buffer ? capacity : 0) {}

  void Put(char c) {
    if (count_ < capacity_) buffer_[count_] = c;
    ++count_;
  }
  // Puts n characters at once, as n calls of Put would.
  void Write(const char* characters, size_t n) {
    if (n == 0) return;  // characters may then be null
    if (count_ < capacity_) {
      const uint64_t room = capacity_ - count_;
      std::memcpy(buffer_ + count_, characters, n < room ? n : static_cast<size_t>(room));
    }
    count_ += n;
  }
  // Where n characters may be written at once when all of them fit below the capacity; nullptr
  // otherwise (Write them then). Commit counts the characters written there.
  char* Reserve(size_t n) { return count_ <= capacity_ && n <= capacity_ - count_ ? buffer_ + count_ : nullptr; }
  void Commit(size_t n) { count_ += n; }
  void Flush() {}
  // Forgets what was written, to start the text again.
  void Reset() { count_ = 0; }
  // Forgets what was written after the first count characters (count at most Count()).
  void Rewind(uint64_t count) { count_ = count < count_ ? count : count_; }

  uint64_t Count() const { return count_; }

 private:
  char* buffer_;
  uint64_t capacity_;
  uint64_t count_ = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_FIXED_BUFFER_STREAM_H_
