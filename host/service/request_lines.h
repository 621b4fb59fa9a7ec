// The framing of an application/x-ndjson body: one JSON text per line, lines ended by "\n" (a
// "\r" before it is dropped, the last line may lack it), lines of nothing but blanks passed over
// as quorvel group passes them over. A line that may not be sent (RequestText: a NUL, bytes that
// are not UTF-8) is kept, marked, to get the bad-record reply quorvel group writes for it; that
// every other line holds exactly one JSON text is checked here, before any reply is sent, so that
// a broken body is answered 400 rather than with a stream cut half-way. Whether each text is a
// grouping request is the plug-in's business. Belongs to one request.
#ifndef QUORVEL_HOST_SERVICE_REQUEST_LINES_H_
#define QUORVEL_HOST_SERVICE_REQUEST_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

class RequestLines {
 public:
  struct Line {
    size_t offset = 0;
    size_t length = 0;
    uint64_t number = 0;   // 1-based, blank lines counted
    bool refused = false;  // not to be sent: RequestText::Refusal says why
  };

  // Splits body (which must stay alive and unchanged while the lines are used). False with error
  // naming the first line that is not one JSON text.
  bool Split(std::string_view body, std::string& error);

  const std::vector<Line>& Lines() const { return lines_; }

 private:
  std::vector<Line> lines_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_REQUEST_LINES_H_
