// A RapidJSON output stream that appends to a std::string, so a text written again and again
// keeps its capacity from one time to the next. Belongs to the thread that writes.
#ifndef QUORVEL_HOST_BASE_STRING_OUTPUT_H_
#define QUORVEL_HOST_BASE_STRING_OUTPUT_H_

#include <string>

namespace quorvel::host {

struct StringOutput {
  using Ch = char;
  std::string& text;
  void Put(char c) { text.push_back(c); }
  void Flush() {}
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BASE_STRING_OUTPUT_H_
