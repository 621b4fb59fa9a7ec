// The framing of an application/x-ndjson body: one JSON text per line, lines ended by "\n" (a
// "\r" before it is dropped, the last line may lack it), lines of nothing but blanks passed over
// as quorvel group passes them over. Whether each text is a grouping request is the plug-in's
// business; that each line holds exactly one JSON text is checked here, before any reply is sent,
// so that a broken body is answered 400 rather than with a stream cut half-way. Belongs to one
// request.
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
    uint64_t number = 0;  // 1-based, blank lines counted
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
