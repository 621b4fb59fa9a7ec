#include "host/service/request_lines.h"

#include "base/json.h"
#include "host/intake/request_text.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace quorvel::host {
namespace {

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

}  // namespace

bool RequestLines::Split(std::string_view body, std::string& error) {
  lines_.clear();
  json::Reader reader;
  rapidjson::BaseReaderHandler<> ignore;
  uint64_t number = 0;
  for (size_t start = 0; start < body.size();) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    ++number;
    std::string_view line = body.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!IsBlank(line)) {
      const bool refused = !RequestText::Refusal(line).empty();
      if (!refused) {
        rapidjson::MemoryStream bytes(line.data(), line.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
        // Iterative, as the plug-in reads: a line nested a million deep must not exhaust the
        // thread's stack, and the error is the one the plug-in would meet.
        rapidjson::ParseResult parsed = reader.Parse<rapidjson::kParseIterativeFlag>(in, ignore);
        if (!parsed) {
          error = "line " + std::to_string(number) +
                  " of the body: " + RequestText::NotJson(parsed.Code(), parsed.Offset());
          return false;
        }
      }
      lines_.push_back({start, line.size(), number, refused});
    }
    start = end + 1;
  }
  return true;
}

}  // namespace quorvel::host
