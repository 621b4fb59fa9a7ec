// Text from outside (deciphered reference rows, names read from files) made safe to show: valid
// UTF-8 without control characters stays as it is, and every other byte is written as \xNN, so a
// message never puts raw noise on a terminal. Stateless; safe on any thread.
#ifndef QUORVEL_HOST_BASE_PRINTABLE_TEXT_H_
#define QUORVEL_HOST_BASE_PRINTABLE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::host {

class PrintableText {
 public:
  // text with its unprintable bytes (control characters, DEL, bytes that begin or continue no
  // whole UTF-8 character, and the backslash itself, which an escape begins with) escaped.
  static std::string Of(std::string_view text);

  // The offset of text's first byte that Of would escape, or npos when it escapes none but
  // backslashes: whether text is printable text.
  static size_t FirstUnprintable(std::string_view text);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BASE_PRINTABLE_TEXT_H_
