// The JSON writer of the replies and the schema: RapidJSON's own writer over a FixedBufferStream,
// with its stack of open objects and arrays in memory of its own (so writing allocates nothing),
// taught to copy a text's runs of bytes that need no escape in one go (as RapidJSON does for its
// own string buffer), rather than a byte at a time. The escapes written are RapidJSON's, unchanged.
// Belongs to one call.
#ifndef QUORVEL_PLUGIN_JSON_WRITER_H_
#define QUORVEL_PLUGIN_JSON_WRITER_H_

#include <cstddef>

#include "base/json.h"
#include "plugin/fixed_buffer_stream.h"

namespace quorvel {

using JsonWriterBase =
    rapidjson::Writer<FixedBufferStream, rapidjson::UTF8<>, rapidjson::UTF8<>, json::PoolStackAllocator>;

namespace json_writer_internal {

// The memory of a writer's stack, a base class so that it is ready before the writer is built. A
// reply nests a few levels deep; deeper nesting takes more from the heap.
struct LevelMemory {
  LevelMemory() : allocator(buffer, sizeof buffer) {}
  LevelMemory(const LevelMemory&) = delete;
  LevelMemory& operator=(const LevelMemory&) = delete;

  alignas(std::max_align_t) char buffer[1024];
  json::PoolStackAllocator allocator;
};

}  // namespace json_writer_internal

class JsonWriter : private json_writer_internal::LevelMemory, public JsonWriterBase {
 public:
  explicit JsonWriter(FixedBufferStream& stream) : JsonWriterBase(stream, &allocator, kLevels) {}

 private:
  // Room for this many levels before the stack grows.
  static constexpr size_t kLevels = 16;
};

}  // namespace quorvel

namespace rapidjson {

// Writes the bytes from the stream's position up to the first that needs an escape (a control
// byte, a quotation mark or a backslash) and leaves the stream there; true while bytes are left.
// The bytes are copied as they are scanned, when they all fit in the buffer: most texts are a few
// bytes long, too short for a copy call to pay.
template <>
inline bool quorvel::JsonWriterBase::ScanWriteUnescapedString(StringStream& is, size_t length) {
  const char* const begin = is.src_;
  const char* const end = is.head_ + length;
  const char* p = begin;
  auto plain = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != '"' && u != '\\';
  };
  if (char* out = os_->Reserve(static_cast<size_t>(end - begin))) {
    while (p < end && plain(*p)) *out++ = *p++;
    os_->Commit(static_cast<size_t>(p - begin));
  } else {
    while (p < end && plain(*p)) ++p;
    os_->Write(begin, static_cast<size_t>(p - begin));
  }
  is.src_ = p;
  return p < end;
}

}  // namespace rapidjson

#endif  // QUORVEL_PLUGIN_JSON_WRITER_H_
