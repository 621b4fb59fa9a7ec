// A regression fingerprint of a text (FNV-1a, 64 bits, as 16 hexadecimal digits) for golden files
// that pin replies by length and fingerprint rather than by their whole text. Not a security
// digest. Stateless.
#ifndef QUORVEL_TESTS_SUPPORT_FINGERPRINT_H_
#define QUORVEL_TESTS_SUPPORT_FINGERPRINT_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace quorvel::testing {

inline std::string Fingerprint(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_FINGERPRINT_H_
