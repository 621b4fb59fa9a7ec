// One line per request on standard error: time (UTC), method, path, status, bytes in and out, and
// the microseconds from the start of routing to the end of the reply. Never a body, a query or a
// header, so neither clinical data nor the key can reach the log. Each line is one write, so lines
// from different threads never interleave; the per-request counters are kept per thread, which is
// where the server handles a request from start to end. Safe to share.
#ifndef QUORVEL_HOST_SERVICE_REQUEST_LOG_H_
#define QUORVEL_HOST_SERVICE_REQUEST_LOG_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace quorvel::host {

class RequestLog {
 public:
  explicit RequestLog(int fd) : fd_(fd) {}

  // Marks the start of a request on the calling thread.
  static void Begin();
  // Body bytes read or written by the handlers themselves (request bodies read in pieces,
  // streamed replies), beyond what the request and response objects hold.
  static void CountIn(size_t bytes);
  static void CountOut(size_t bytes);

  // Writes the request's line and resets the thread's counters.
  void Write(const httplib::Request& request, const httplib::Response& response) const;

  // The line itself, for a request that took micros microseconds (negative: unknown).
  static std::string Line(std::string_view method, std::string_view path, int status, size_t in, size_t out,
                          long long micros);

 private:
  int fd_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_REQUEST_LOG_H_
