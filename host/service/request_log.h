// One line per request on standard error: time (UTC), method, path, status, body bytes in and
// out, and the microseconds from the end of the request's head to the end of its reply. Never a
// body, a query or a header, so neither clinical data nor the key can reach the log. Each line is
// one write, so lines from different threads never interleave. Safe to share.
#ifndef QUORVEL_HOST_SERVICE_REQUEST_LOG_H_
#define QUORVEL_HOST_SERVICE_REQUEST_LOG_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::host {

class RequestLog {
 public:
  // Paths in the log are cut at this length: a log line is for reading, not for replaying.
  static constexpr size_t kMaxLoggedPath = 256;

  explicit RequestLog(int fd) : fd_(fd) {}

  // Writes the line of a request that took micros microseconds (negative: unknown).
  void Write(std::string_view method, std::string_view path, int status, size_t in, size_t out, long long micros) const;

  // Appends the line itself.
  static void AppendLine(std::string& line, std::string_view method, std::string_view path, int status, size_t in,
                         size_t out, long long micros);
  // Appends text with the bytes that could break a line apart or fool a terminal shown as %XX,
  // cut at limit bytes; "-" for nothing.
  static void AppendPrintable(std::string& line, std::string_view text, size_t limit);

 private:
  int fd_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_REQUEST_LOG_H_
