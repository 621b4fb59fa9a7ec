#include "host/service/request_log.h"

#include <httplib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace quorvel::host {
namespace {

// Paths in the log are cut at this length: a log line is for reading, not for replaying.
constexpr size_t kMaxLoggedPath = 256;

struct RequestCounters {
  std::chrono::steady_clock::time_point start;
  bool started = false;
  size_t in = 0;
  size_t out = 0;
};
thread_local RequestCounters tCounters;

// Bytes that could break the line apart or fool a terminal are shown as %XX.
void AppendPrintable(std::string& line, std::string_view text, size_t limit) {
  if (text.empty()) {
    line.push_back('-');
    return;
  }
  size_t n = 0;
  for (unsigned char c : text) {
    if (n++ == limit) {
      line += "...";
      return;
    }
    if (c > 0x20 && c < 0x7f && c != '%') {
      line.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      line += escaped;
    }
  }
}

}  // namespace

void RequestLog::Begin() {
  tCounters.start = std::chrono::steady_clock::now();
  tCounters.started = true;
  tCounters.in = 0;
  tCounters.out = 0;
}

void RequestLog::CountIn(size_t bytes) { tCounters.in += bytes; }
void RequestLog::CountOut(size_t bytes) { tCounters.out += bytes; }

std::string RequestLog::Line(std::string_view method, std::string_view path, int status, size_t in, size_t out,
                             long long micros) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
  std::string line = stamp;
  AppendPrintable(line, method, 16);
  line.push_back(' ');
  AppendPrintable(line, path, kMaxLoggedPath);
  char numbers[96];
  if (micros >= 0) {
    std::snprintf(numbers, sizeof numbers, " %d in=%zu out=%zu us=%lld\n", status, in, out, micros);
  } else {
    std::snprintf(numbers, sizeof numbers, " %d in=%zu out=%zu us=-\n", status, in, out);
  }
  line += numbers;
  return line;
}

void RequestLog::Write(const httplib::Request& request, const httplib::Response& response) const {
  RequestCounters& counters = tCounters;
  // Requests the server refused before routing them (an unreadable request line) have no start.
  long long micros = -1;
  if (counters.started) {
    micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - counters.start)
                 .count();
  }
  std::string line = Line(request.method, request.path, response.status, counters.in + request.body.size(),
                          counters.out + response.body.size(), micros);
  counters = RequestCounters{};
  // A log that cannot be written must not stop the service.
  ssize_t ignored = ::write(fd_, line.data(), line.size());
  (void)ignored;
}

}  // namespace quorvel::host
