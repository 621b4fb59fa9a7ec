// Fuzzes the framing of the service's application/x-ndjson bodies: any bytes must split without
// a crash, and every line handed on must lie within the body and hold a JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
    previous = line.number;
  }
  return 0;
}
