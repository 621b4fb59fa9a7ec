// Reads the whole number at the start of a field's text the ways the grouping steps need: leading
// white space and one sign accepted, reading stopping at the first non-digit. Stateless; safe to
// share between threads.
#ifndef QUORVEL_RECORD_LEADING_INTEGER_H_
#define QUORVEL_RECORD_LEADING_INTEGER_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

class LeadingInteger {
 public:
  // As std::stoi reads it, without throwing: nullopt when no digit follows or the number does not
  // fit 32 bits.
  static std::optional<int32_t> Read(std::string_view text);
  // nullopt when no digit follows; a value beyond the 32-bit range is clamped to it, so an absurd
  // day count cannot wrap into a small or negative one.
  static std::optional<int32_t> ReadClamped(std::string_view text);
  // As ReadClamped, with 0 for a text without a number.
  static int32_t ReadClampedOrZero(std::string_view text) { return ReadClamped(text).value_or(0); }
  // As atoi reads it (0 for a text without a number), saturating at 2^40 in magnitude instead of
  // overflowing, for arithmetic in 64 bits.
  static int64_t ReadWide(std::string_view text);
};

}  // namespace quorvel

#endif  // QUORVEL_RECORD_LEADING_INTEGER_H_
