#include "host/base/byte_size.h"

#include <cctype>

namespace quorvel::host {
namespace {

constexpr uint64_t kLargest = uint64_t{1} << 62;

bool SameLetters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<uint64_t> ByteSize::Parse(std::string_view text) {
  size_t digits = 0;
  uint64_t value = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
    if (value > kLargest) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::string_view unit = text.substr(digits);
  if (unit.starts_with(' ')) unit.remove_prefix(1);
  static constexpr struct {
    std::string_view names[4];
    unsigned shift;
  } kUnits[] = {{{"", "b", "byte", "bytes"}, 0},
                {{"k", "kb", "kib", ""}, 10},
                {{"m", "mb", "mib", ""}, 20},
                {{"g", "gb", "gib", ""}, 30}};
  for (const auto& each : kUnits) {
    for (std::string_view name : each.names) {
      if ((name.empty() && each.shift != 0) || !SameLetters(unit, name)) continue;
      if (value > (kLargest >> each.shift)) return std::nullopt;
      return value << each.shift;
    }
  }
  return std::nullopt;
}

std::string ByteSize::Text(uint64_t bytes) {
  static constexpr struct {
    const char* name;
    unsigned shift;
  } kUnits[] = {{"GiB", 30}, {"MiB", 20}, {"KiB", 10}};
  for (const auto& unit : kUnits) {
    const uint64_t size = uint64_t{1} << unit.shift;
    if (bytes >= size && bytes % size == 0) return std::to_string(bytes >> unit.shift) + " " + unit.name;
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace quorvel::host
