// Feeds arbitrary requests to CS_Process and CS_Explain on the demo reference data (or the folder
// named by QUORVEL_FUZZ_REFDATA, such as the large synthetic one): whatever a host sends, the plug-in must answer
// within the buffer without crashing, leaking or reading out of bounds, and CS_Explain must answer CS_Process's reply
// with one last member "Trace" that is an object in valid UTF-8. The same text asked of CS_Describe as an item must
// be answered with a JSON object in valid UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "quorvel/plugin.h"

namespace {

std::string Whole(uint32_t (*call)(int32_t, const char*, char*, uint64_t), const std::string& request) {
  std::vector<char> reply(1 << 16);
  uint32_t length = call(0, request.c_str(), reply.data(), reply.size());
  if (length > reply.size()) {
    reply.resize(length);
    length = call(0, request.c_str(), reply.data(), reply.size());
  }
  return std::string(reply.data(), length);
}

// The explanation is the reply with ,"Trace":{...} before its last "}" ("Trace":{...} for "{}").
bool ExplainsTheReply(const std::string& reply, const std::string& explanation) {
  if (reply.size() < 2 || reply.back() != '}') return false;
  const std::string_view head = reply.size() == 2 ? "\"Trace\":" : ",\"Trace\":";
  const size_t kept = reply.size() - 1;
  if (explanation.size() <= kept + head.size() || explanation.compare(0, kept, reply, 0, kept) != 0 ||
      explanation.compare(kept, head.size(), head) != 0 || explanation.back() != '}') {
    return false;
  }
  const std::string trace = explanation.substr(kept + head.size(), explanation.size() - 1 - kept - head.size());
  quorvel::json::Document document;
  document.Parse<rapidjson::kParseValidateEncodingFlag>(trace.c_str(), trace.size());
  return !document.HasParseError() && document.IsObject();
}

}  // namespace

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
  length = CS_Explain(0, request.c_str(), reply.data(), reply.size());
  if (length > 0 && length <= capacity && reply[0] != '{') __builtin_trap();
  if (!ExplainsTheReply(Whole(CS_Process, request), Whole(CS_Explain, request))) __builtin_trap();
  length = CS_Describe(request.c_str(), reply.data(), reply.size());
  if (length > 0 && length <= capacity) {
    quorvel::json::Document answer;
    answer.Parse<rapidjson::kParseValidateEncodingFlag>(reply.data(), length);
    if (answer.HasParseError() || !answer.IsObject()) __builtin_trap();
  } else if (length == 0) {
    __builtin_trap();
  }
  return 0;
}
