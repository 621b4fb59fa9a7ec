#include "host/base/printable_text.h"

#include <cstdint>

namespace quorvel::host {
namespace {

// The length of the printable character at text[at]: 1 for printable ASCII, 2 to 4 for a whole
// UTF-8 character that is no C1 control, 0 for a byte to escape.
size_t CharacterLength(std::string_view text, size_t at) {
  const auto byte = static_cast<uint8_t>(text[at]);
  if (byte >= 0x20 && byte < 0x7F) return 1;
  size_t length = 0;
  uint32_t code = 0;
  if (byte >= 0xC2 && byte <= 0xDF) {
    length = 2;
    code = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    length = 3;
    code = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    length = 4;
    code = byte & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates, beyond Unicode, and the C1 controls.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || (code >= 0x80 && code < 0xA0)) return 0;
  return length;
}

}  // namespace

std::string PrintableText::Of(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = CharacterLength(text, at);
    if (length > 0 && text[at] != '\\') {
      out.append(text, at, length);
      at += length;
      continue;
    }
    if (text[at] == '\\') {
      out += "\\\\";
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<uint8_t>(text[at]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
    ++at;
  }
  return out;
}

size_t PrintableText::FirstUnprintable(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    // Printable ASCII, most text by far, one byte at a time.
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      ++at;
      continue;
    }
    const size_t length = CharacterLength(text, at);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

}  // namespace quorvel::host
