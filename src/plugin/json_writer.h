// The JSON writer of the replies and the schema: RapidJSON's own writer over a FixedBufferStream,
// taught to copy a text's runs of bytes that need no escape in one go (as RapidJSON does for its
// own string buffer), rather than a byte at a time. The escapes written are RapidJSON's, unchanged.
// Belongs to one call.
#ifndef QUORVEL_PLUGIN_JSON_WRITER_H_
#define QUORVEL_PLUGIN_JSON_WRITER_H_

#include <cstddef>

#include "base/json.h"
#include "plugin/fixed_buffer_stream.h"

namespace quorvel {

using JsonWriter = rapidjson::Writer<FixedBufferStream>;

}  // namespace quorvel

namespace rapidjson {

// Writes the bytes from the stream's position up to the first that needs an escape (a control
// byte, a quotation mark or a backslash) and leaves the stream there; true while bytes are left.
template <>
inline bool Writer<quorvel::FixedBufferStream>::ScanWriteUnescapedString(StringStream& is, size_t length) {
  const char* const begin = is.src_;
  const char* const end = is.head_ + length;
  const char* p = begin;
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '"' || c == '\\') break;
    ++p;
  }
  os_->Write(begin, static_cast<size_t>(p - begin));
  is.src_ = p;
  return p < end;
}

}  // namespace rapidjson

#endif  // QUORVEL_PLUGIN_JSON_WRITER_H_
