// The replies to an application/x-ndjson body, produced a piece at a time while the response is
// written: one reply a line, in the order of the request lines. A line that may not be sent, or
// that the plug-in cannot read, gets the record quorvel group writes for it (BadRecordReply), with
// the same message, naming the line. Belongs to one request.
#ifndef QUORVEL_HOST_SERVICE_REPLY_STREAM_H_
#define QUORVEL_HOST_SERVICE_REPLY_STREAM_H_

#include <string>

#include "host/service/request_grouper.h"
#include "host/service/request_lines.h"

namespace quorvel::host {

class ReplyStream {
 public:
  // Replies are handed out in pieces of about this size.
  static constexpr size_t kPieceBytes = 64 * 1024;

  // body must be the text lines was split from.
  ReplyStream(std::string body, RequestLines lines, const RequestGrouper& grouper);

  // Replaces out with the replies to the next lines (at least one); false when every line has
  // had its reply.
  bool Next(std::string& out);

 private:
  std::string body_;
  RequestLines lines_;
  const RequestGrouper& grouper_;
  size_t next_ = 0;
  std::string request_;  // the current line, NUL-terminated for the plug-in
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_REPLY_STREAM_H_
