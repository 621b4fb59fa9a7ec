#include "host/service/reply_stream.h"

#include <string_view>

#include "host/intake/bad_record_reply.h"
#include "host/intake/request_text.h"
#include "host/plugin/explain_reply.h"

namespace quorvel::host {

ReplyStream::ReplyStream(std::string body, RequestLines lines, const RequestGrouper& grouper)
    : body_(std::move(body)), lines_(std::move(lines)), grouper_(grouper) {}

bool ReplyStream::Next(std::string& out) {
  out.clear();
  const auto& lines = lines_.Lines();
  if (next_ == lines.size()) return false;
  while (next_ < lines.size() && out.size() < kPieceBytes) {
    const RequestLines::Line& line = lines[next_++];
    const std::string_view text(body_.data() + line.offset, line.length);
    if (line.refused) {
      BadRecordReply::Append(out, RequestText::Refusal(text), "request line " + std::to_string(line.number));
      continue;
    }
    request_.assign(text);
    std::string_view reply = grouper_.Group(request_.c_str());
    if (ExplainReply::IsUnread(reply)) {
      BadRecordReply::Append(out, RequestGrouper::Unread(request_), "request line " + std::to_string(line.number));
      continue;
    }
    out.append(reply);
    out.push_back('\n');
  }
  return true;
}

}  // namespace quorvel::host
