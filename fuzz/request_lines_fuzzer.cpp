// Fuzzes the framing of the service's application/x-ndjson bodies: any bytes must split without
// a crash, and every line handed on must lie within the body, refused only when the check of what
// may be sent refuses it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/intake/request_text.h"
#include "host/service/request_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  quorvel::host::RequestLines lines;
  std::string error;
  bool framed = lines.Split(body, error);
  if (!framed && error.empty()) std::abort();
  uint64_t previous = 0;
  for (const auto& line : lines.Lines()) {
    if (line.offset + line.length > body.size() || line.length == 0 || line.number <= previous) std::abort();
    // A line kept as refused is one the check refuses.
    if (line.refused && quorvel::host::RequestText::Refusal(body.substr(line.offset, line.length)).empty()) {
      std::abort();
    }
    previous = line.number;
  }
  return 0;
}
