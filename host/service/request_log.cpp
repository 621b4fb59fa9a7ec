#include "host/service/request_log.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace quorvel::host {

void RequestLog::AppendPrintable(std::string& line, std::string_view text, size_t limit) {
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

void RequestLog::AppendLine(std::string& line, std::string_view method, std::string_view path, int status, size_t in,
                            size_t out, long long micros) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char stamp[64];
  int length =
      std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", utc.tm_year + 1900, utc.tm_mon + 1,
                    utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
  line.append(stamp, static_cast<size_t>(length));
  AppendPrintable(line, method, 16);
  line.push_back(' ');
  AppendPrintable(line, path, kMaxLoggedPath);
  char numbers[96];
  if (micros >= 0) {
    length = std::snprintf(numbers, sizeof numbers, " %d in=%zu out=%zu us=%lld\n", status, in, out, micros);
  } else {
    length = std::snprintf(numbers, sizeof numbers, " %d in=%zu out=%zu us=-\n", status, in, out);
  }
  line.append(numbers, static_cast<size_t>(length));
}

void RequestLog::Write(std::string_view method, std::string_view path, int status, size_t in, size_t out,
                       long long micros) const {
  // Reused by the thread's next line, so that logging allocates nothing once it has run.
  thread_local std::string tLine;
  tLine.clear();
  AppendLine(tLine, method, path, status, in, out, micros);
  // A log that cannot be written must not stop the service.
  ssize_t ignored = ::write(fd_, tLine.data(), tLine.size());
  (void)ignored;
}

}  // namespace quorvel::host
