// Reads the whole number at the start of a text the way the C library's string-to-integer
// conversion does. Stateless; safe to share between threads.
#ifndef QUORVEL_MODES_CRITICALCARE_LEADING_INTEGER_H_
#define QUORVEL_MODES_CRITICALCARE_LEADING_INTEGER_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

class LeadingInteger {
 public:
  // Leading white space and one sign are accepted and reading stops at the first non-digit.
  // Returns nullopt when no digit follows; a value beyond the 32-bit range is clamped to it, so
  // an absurd day count cannot wrap into a small or negative one.
  static std::optional<int32_t> Read(std::string_view text);
  // As Read, with 0 for a text without a number.
  static int32_t ReadOrZero(std::string_view text) { return Read(text).value_or(0); }
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_CRITICALCARE_LEADING_INTEGER_H_
