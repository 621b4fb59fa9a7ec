// Parses JSON texts (the plug-in's replies, or a request to say what is wrong with it) into a
// document whose memory is reused from one text to the next. Belongs to one thread.
#ifndef QUORVEL_HOST_BASE_REPLY_DOCUMENT_H_
#define QUORVEL_HOST_BASE_REPLY_DOCUMENT_H_

#include <string_view>
#include <vector>

#include "base/json.h"

namespace quorvel::host {

class ReplyDocument {
 public:
  ReplyDocument();
  ReplyDocument(const ReplyDocument&) = delete;
  ReplyDocument& operator=(const ReplyDocument&) = delete;

  // The root object of text, or nullptr when text is not JSON or not an object (see Error()).
  // Valid until the next Parse. Outside input is parsed iteratively, so that deep nesting cannot
  // exhaust the stack; the plug-in's replies are shallow and take the faster recursive parser.
  enum class Source { kPlugin, kOutside };
  const rapidjson::Value* Parse(std::string_view text, Source source = Source::kPlugin);

  // Parses the plug-in's NUL-terminated reply where it lies, without copying its texts: the values
  // point into text, which the parse rewrites. nullptr when text is not a JSON object.
  const rapidjson::Value* ParseInPlace(char* text);

  // After a Parse that failed: the parse error, or kParseErrorNone when the root is not an object.
  rapidjson::ParseErrorCode Error() const { return document_.GetParseError(); }
  size_t ErrorOffset() const { return document_.GetErrorOffset(); }

 private:
  std::vector<char> buffer_;
  rapidjson::MemoryPoolAllocator<> allocator_;
  json::Document document_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BASE_REPLY_DOCUMENT_H_
