// Hashing and comparing the short texts that key every table of the system: codes, field names,
// rule and list names. One hash serves the reference tables and the field sets' own index, and
// text-keyed tables can be probed with a std::string_view, so a look-up never builds a
// std::string. Stateless; safe to share between threads.
#ifndef QUORVEL_BASE_STRING_HASH_H_
#define QUORVEL_BASE_STRING_HASH_H_

#include <bit>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quorvel {

namespace string_hash_internal {

inline uint64_t Load64(const char* p) noexcept {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline uint64_t Load32(const char* p) noexcept {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr uint64_t kLengthSeed = 0x9e3779b97f4a7c15ULL;
constexpr uint64_t kMultiplier = 0xd6e8feb86659fd93ULL;

}  // namespace string_hash_internal

// Codes and field names are mostly 1 to 16 bytes. Their first and last bytes are folded into one
// word with overlapping loads, so every byte counts: up to 8 bytes two halves of 4, above that the
// sum of the first 8 and the rotated last 8 (an exclusive or would let a text and its complement
// cancel), with the middle words of a text longer than 16 bytes folded in by one multiplication
// each. The word is mixed with the length by one multiplication whose high half is folded into the
// low half, so a table masked to its low bits and a tag taken from the high half both see every
// byte. Texts of one length up to 8 bytes never share a hash.
inline uint64_t HashShortString(std::string_view text) noexcept {
  using namespace string_hash_internal;
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t word = 0;
  if (n > 8) {
    word = Load64(p) + std::rotl(Load64(p + n - 8), 29);
    for (size_t i = 8; i + 8 < n; i += 8) word = (word ^ Load64(p + i)) * kMultiplier;
  } else if (n >= 4) {
    word = (Load32(p) << 32) | Load32(p + n - 4);
  } else if (n > 0) {
    word = (static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
           (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) | static_cast<unsigned char>(p[n - 1]);
  }
  const uint64_t h = (word ^ (n * kLengthSeed)) * kMultiplier;
  return h ^ (h >> 32);
}

struct StringHash {
  size_t operator()(std::string_view s) const noexcept { return static_cast<size_t>(HashShortString(s)); }
};

// Compares short texts inline rather than through a library call; the look-ups of codes and field
// names are dominated by it.
struct StringEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    using namespace string_hash_internal;
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (n >= 8) {
      if (n > 16) return std::memcmp(x, y, n) == 0;
      return Load64(x) == Load64(y) && Load64(x + n - 8) == Load64(y + n - 8);
    }
    if (n >= 4) return Load32(x) == Load32(y) && Load32(x + n - 4) == Load32(y + n - 4);
    for (size_t i = 0; i < n; ++i)
      if (x[i] != y[i]) return false;
    return true;
  }
};

// Node-based: entries never move when the table grows, so references into it stay valid.
template <typename V>
using StringMap = boost::unordered_map<std::string, V, StringHash, StringEqual>;
using StringSet = boost::unordered_set<std::string, StringHash, StringEqual>;

// Returns the mapped value for key, or nullptr.
template <typename Map>
auto FindIn(Map& map, std::string_view key) -> decltype(&map.begin()->second) {
  auto it = map.find(key, StringHash{}, StringEqual{});
  return it == map.end() ? nullptr : &it->second;
}

inline bool Contains(const StringSet& set, std::string_view key) {
  return set.find(key, StringHash{}, StringEqual{}) != set.end();
}

}  // namespace quorvel

#endif  // QUORVEL_BASE_STRING_HASH_H_
