#include "record/leading_integer.h"

#include <algorithm>
#include <limits>

namespace quorvel {
namespace {

constexpr int64_t kSaturation = int64_t{1} << 40;

struct Scan {
  bool digits = false;
  bool negative = false;
  int64_t magnitude = 0;  // at most kSaturation
};

Scan ScanText(std::string_view text) {
  Scan scan;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) scan.negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    scan.digits = true;
    scan.magnitude = std::min(scan.magnitude * 10 + (text[i] - '0'), kSaturation);
  }
  return scan;
}

}  // namespace

std::optional<int32_t> LeadingInteger::Read(std::string_view text) {
  const Scan scan = ScanText(text);
  if (!scan.digits) return std::nullopt;
  const int64_t value = scan.negative ? -scan.magnitude : scan.magnitude;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

std::optional<int32_t> LeadingInteger::ReadClamped(std::string_view text) {
  const Scan scan = ScanText(text);
  if (!scan.digits) return std::nullopt;
  const int64_t value = scan.negative ? -scan.magnitude : scan.magnitude;
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t LeadingInteger::ReadWide(std::string_view text) {
  const Scan scan = ScanText(text);
  return scan.negative ? -scan.magnitude : scan.magnitude;
}

}  // namespace quorvel
