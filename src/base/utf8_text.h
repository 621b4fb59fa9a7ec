// Checking and repairing UTF-8 text, for output that must be valid UTF-8 whatever bytes the input
// held. Stateless; safe on any thread.
#ifndef QUORVEL_BASE_UTF8_TEXT_H_
#define QUORVEL_BASE_UTF8_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quorvel {

class Utf8Text {
 public:
  // The length of the well-formed UTF-8 sequence at the start of text (shortest form, no
  // surrogates, at most U+10FFFF), or 0 when it does not start with one.
  static size_t SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong form
      if (lead == 0xED) high = 0x9F;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return 0;
    }
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
  }

  // The offset of the first byte of text that starts no well-formed sequence (an overlong form, a
  // surrogate, a value beyond U+10FFFF, a stray or missing continuation byte), or npos when all of
  // text is UTF-8.
  static size_t FindInvalid(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      // Requests are nearly all ASCII: eight bytes at a time while no byte has its high bit set.
      if (text.size() - i >= 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & 0x8080808080808080ULL) == 0) {
          i += 8;
          continue;
        }
      }
      const size_t length = SequenceLength(text.substr(i));
      if (length == 0) return i;
      i += length;
    }
    return std::string_view::npos;
  }

  static bool IsValid(std::string_view text) { return FindInvalid(text) == std::string_view::npos; }

  // text with every byte that starts no well-formed sequence replaced by U+FFFD.
  static std::string Repaired(std::string_view text) {
    std::string repaired;
    repaired.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
      const size_t length = SequenceLength(text.substr(i));
      if (length == 0) {
        repaired.append("\xEF\xBF\xBD");
        ++i;
      } else {
        repaired.append(text.substr(i, length));
        i += length;
      }
    }
    return repaired;
  }
};

}  // namespace quorvel

#endif  // QUORVEL_BASE_UTF8_TEXT_H_
