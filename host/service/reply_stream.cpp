#include "host/service/reply_stream.h"

#include <string_view>

namespace quorvel::host {

ReplyStream::ReplyStream(std::string body, RequestLines lines, const RequestGrouper& grouper)
    : body_(std::move(body)), lines_(std::move(lines)), grouper_(grouper) {}

bool ReplyStream::Next(std::string& out) {
  out.clear();
  const auto& lines = lines_.Lines();
  if (next_ == lines.size()) return false;
  while (next_ < lines.size() && out.size() < kPieceBytes) {
    const RequestLines::Line& line = lines[next_++];
    request_.assign(body_, line.offset, line.length);
    std::string_view reply = grouper_.Group(request_.c_str());
    if (reply.size() <= 2) {
      RequestGrouper::AppendUnreadable(out, RequestGrouper::DescribeUnreadable(request_),
                                       "request line " + std::to_string(line.number));
      continue;
    }
    out.append(reply);
    out.push_back('\n');
  }
  return true;
}

}  // namespace quorvel::host
