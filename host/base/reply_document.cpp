#include "host/base/reply_document.h"

namespace quorvel::host {
namespace {
constexpr size_t kBlock = 64 * 1024;
}

ReplyDocument::ReplyDocument()
    : buffer_(kBlock), allocator_(buffer_.data(), buffer_.size(), kBlock), document_(&allocator_) {}

const rapidjson::Value* ReplyDocument::Parse(std::string_view text, Source source) {
  // The previous document's values all live in the pool: dropping them at once is the reuse.
  document_.SetNull();
  allocator_.Clear();
  if (source == Source::kOutside) {
    document_.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  } else {
    document_.Parse(text.data(), text.size());
  }
  if (document_.HasParseError() || !document_.IsObject()) return nullptr;
  return &document_;
}

const rapidjson::Value* ReplyDocument::ParseInPlace(char* text) {
  document_.SetNull();
  allocator_.Clear();
  document_.ParseInsitu(text);
  if (document_.HasParseError() || !document_.IsObject()) return nullptr;
  return &document_;
}

}  // namespace quorvel::host
