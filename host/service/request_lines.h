// The lines of an application/x-ndjson body as it arrives, a piece at a time: one request per line,
// lines ended by "\n" (a "\r" before it is dropped, the last line may lack it), a UTF-8 byte-order
// mark at the start and lines of nothing but blanks passed over, as quorvel group passes them over.
// Each line is handed out as soon as its end has arrived, NUL-terminated in place for the plug-in.
// A line longer than the limit is handed out once, marked, without its text, and its bytes are
// dropped as they come: what is held never exceeds the limit and the piece being taken. Whether a
// line may be sent, and what it asks, is for whoever takes it. Belongs to one request.
#ifndef QUORVEL_HOST_SERVICE_REQUEST_LINES_H_
#define QUORVEL_HOST_SERVICE_REQUEST_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::host {

class RequestLines {
 public:
  struct Line {
    // The line without its end, followed by a NUL; valid until the next Append or End. Empty when
    // tooLong.
    std::string_view text;
    uint64_t number = 0;   // 1-based, blank lines counted
    bool tooLong = false;  // longer than the limit: its text was dropped
  };

  // maxLine: the longest line kept, in bytes, without its end.
  explicit RequestLines(size_t maxLine) : maxLine_(maxLine) {}

  // Takes the next piece of the body. Lines not yet handed out are kept (a line handed out before
  // is no longer valid); what is held stays small when it is called once Next has answered false.
  void Append(std::string_view piece);
  // The body has ended: what follows the last line end is a line of its own.
  void End();
  // The next line, or false when no further line has ended yet (or, after End, when none is left).
  bool Next(Line& line);

  // Bytes held: lines not yet handed out, and the start of the line still arriving.
  size_t Held() const { return buffer_.size() - position_; }

 private:
  size_t maxLine_;
  std::string buffer_;
  size_t position_ = 0;  // where the lines not yet handed out begin
  size_t scanned_ = 0;   // up to here, from position_, holds no line end
  uint64_t number_ = 0;
  bool started_ = false;   // the byte-order mark has been looked for
  bool skipping_ = false;  // the bytes of a line too long are being dropped up to its end
  bool ended_ = false;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_REQUEST_LINES_H_
