// Validation of UTF-8 text, for input lines that must not carry other bytes into replies that
// strict JSON readers take. Stateless; safe to share between threads.
#ifndef QUORVEL_HOST_FORMATS_UTF8_H_
#define QUORVEL_HOST_FORMATS_UTF8_H_

#include <cstddef>
#include <string_view>

namespace quorvel::host {

// The offset of the first byte of text that starts no well-formed UTF-8 character (an overlong
// form, a surrogate, a value beyond U+10FFFF, a stray or missing continuation byte), or npos when
// all of text is UTF-8.
size_t FindInvalidUtf8(std::string_view text);

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_FORMATS_UTF8_H_
