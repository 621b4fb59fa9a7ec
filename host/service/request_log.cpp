#include "host/service/request_log.h"

#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

namespace quorvel::host {
namespace {

void AppendNumber(std::string& line, unsigned long long value) {
  char digits[24];
  auto [end, ignored] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ignored;
  line.append(digits, end);
}

}  // namespace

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
  // The date and time to the second, made once a second per thread: gmtime_r takes a lock that
  // every thread would otherwise queue on for every line.
  thread_local time_t tSecond = -1;
  thread_local char tStamp[32];
  thread_local size_t tStampLength = 0;
  if (now.tv_sec != tSecond) {
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    int length = std::snprintf(tStamp, sizeof tStamp, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                               utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    tStampLength = length > 0 ? static_cast<size_t>(length) : 0;
    tSecond = now.tv_sec;
  }
  line.append(tStamp, tStampLength);
  int millis = static_cast<int>(now.tv_nsec / 1000000);
  char fraction[] = {'.',
                     static_cast<char>('0' + millis / 100),
                     static_cast<char>('0' + millis / 10 % 10),
                     static_cast<char>('0' + millis % 10),
                     'Z',
                     ' '};
  line.append(fraction, sizeof fraction);
  AppendPrintable(line, method, 16);
  line.push_back(' ');
  AppendPrintable(line, path, kMaxLoggedPath);
  line.push_back(' ');
  AppendNumber(line, static_cast<unsigned long long>(status));
  line += " in=";
  AppendNumber(line, in);
  line += " out=";
  AppendNumber(line, out);
  line += " us=";
  if (micros >= 0) {
    AppendNumber(line, static_cast<unsigned long long>(micros));
  } else {
    line.push_back('-');
  }
  line.push_back('\n');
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
