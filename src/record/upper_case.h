// Upper-casing of codes and flags before they are looked up. ASCII only, so the result does not
// depend on the host's locale.
#ifndef QUORVEL_RECORD_UPPER_CASE_H_
#define QUORVEL_RECORD_UPPER_CASE_H_

#include <memory_resource>
#include <string>
#include <vector>

#include "refdata/text.h"

namespace quorvel {

inline void ToUpperAscii(std::pmr::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

inline void ToUpperAscii(std::pmr::vector<Text>& codes) {
  for (Text& code : codes) ToUpperAscii(code);
}

}  // namespace quorvel

#endif  // QUORVEL_RECORD_UPPER_CASE_H_
