// Feeds arbitrary requests to CS_Process on the demo reference data (or the folder named by
// QUORVEL_FUZZ_REFDATA, such as the large synthetic one): whatever a host sends, the plug-in must
// answer within the buffer without crashing, leaking or reading out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quorvel/plugin.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("QUORVEL_FUZZ_REFDATA");
  std::string path = folder && *folder ? folder : QUORVEL_BUILD_DIR "/refdata/demo/";
  if (path.back() != '/') path.push_back('/');
  // A folder whose tables suit only some methods still registers them all: the requests of the
  // others are exercised on their error paths.
  if (!CS_Prepare(path.c_str())) {
    std::fprintf(stderr, "process fuzzer: %s did not prepare every method: %s\n", path.c_str(), CS_LastError());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string request(reinterpret_cast<const char*>(data), size);
  // A small buffer now and then, so cut replies are exercised too.
  size_t capacity = (size > 0 && data[0] % 8 == 0) ? 256 : 1 << 16;
  std::vector<char> reply(capacity);
  uint32_t length = CS_Process(0, request.c_str(), reply.data(), reply.size());
  if (length > 0 && length <= capacity && reply[0] != '{') __builtin_trap();
  return 0;
}
