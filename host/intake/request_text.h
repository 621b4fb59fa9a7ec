// What may be sent to the plug-in as a request, and why not, in the words every way into the
// plug-in uses: quorvel group, explain and compare, the service (single bodies and JSON-lines lines)
// and the Python package all refuse the same requests with the same message. The plug-in reads a
// request only up to its first NUL, cuts every text at an escaped NUL (\u0000), and copies bytes
// that are not UTF-8 into its reply, which strict JSON readers then refuse; such a request is never
// sent. A request the plug-in could not read at all (it answered "{}") is told in the plug-in's own
// words (those of its trace's "Request"). Refusal is stateless; one RequestText (for Unread)
// belongs to one thread.
#ifndef QUORVEL_HOST_INTAKE_REQUEST_TEXT_H_
#define QUORVEL_HOST_INTAKE_REQUEST_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/base/reply_document.h"

namespace quorvel::host {

class RequestText {
 public:
  // The longest request sent: the plug-in's parser counts a text's bytes, and its reply's, in 32
  // bits.
  static constexpr size_t kMaxBytes = UINT32_MAX;

  // Why text may not be sent, or empty when it may: longer than maxBytes, a NUL byte or an escaped
  // NUL, or bytes that are not UTF-8 (the first problem in that order).
  static std::string Refusal(std::string_view text, size_t maxBytes = kMaxBytes);

  // Why the plug-in answered "{}" to text, a request Refusal let through: "not JSON: ..." or "not a
  // grouping request: ...".
  std::string Unread(std::string_view text);

  // How a text that is not JSON is told: "not JSON: WHAT (at character N)", as the plug-in tells
  // the error its parser met at offset.
  static std::string NotJson(rapidjson::ParseErrorCode error, size_t offset);

  // The offset of the first NUL in text, raw or escaped as \u0000 (the offset of its backslash),
  // or npos when there is none.
  static size_t FindNul(std::string_view text);

 private:
  ReplyDocument document_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_REQUEST_TEXT_H_
