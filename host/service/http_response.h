// What a route answers, whatever HTTP library writes it: a status, a media type and a body (its
// own copy, or a view of bytes that outlive it); or, decided as soon as the request's head is read,
// that the route wants the whole body first, or answers the body's lines one at a time as they
// arrive; extra headers; whether the connection closes after it. The server adds the headers every
// response carries. Reused from one request to the next on a connection, so that its buffers are
// allocated once. Belongs to one connection.
#ifndef QUORVEL_HOST_SERVICE_HTTP_RESPONSE_H_
#define QUORVEL_HOST_SERVICE_HTTP_RESPONSE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/service/request_lines.h"

namespace quorvel::host {

struct HttpRequest;

class HttpResponse {
 public:
  // Answers a request once its whole body has been read (request.body).
  using BodyHandler = std::function<void(HttpRequest& request, HttpResponse& response)>;
  // Appends to out the reply to one line of the body, in line order, as soon as the line has
  // arrived; what it appends is sent as soon as the connection can.
  using LineHandler = std::function<void(const RequestLines::Line& line, std::string& out)>;

  // A body copied into the response.
  void Send(int status, std::string_view contentType, std::string_view body);
  // A body that outlives the response (embedded files), not copied; or one that keep holds alive
  // until the response has been written.
  void SendStatic(int status, std::string_view contentType, std::string_view body,
                  std::shared_ptr<const void> keep = nullptr);
  // An HTTP-level error: status, and the JSON body that says message.
  void SendError(int status, std::string_view message);
  // A status without a body (204).
  void SendEmpty(int status);
  // From the head: the body is to be read whole (within the body limit), then then answers.
  void AwaitBody(BodyHandler then);
  // From the head: a body of lines, each answered by next as it arrives, the answers streamed
  // back under status as a body of unknown length.
  void StreamLines(int status, std::string_view contentType, LineHandler next);

  // A header beyond those the server adds (Allow, the CORS headers); name and value are trusted
  // text, never taken from a request.
  void AddHeader(std::string_view name, std::string_view value);
  // The connection is closed once this response is out: for a request whose body was not read to
  // its end, where the next bytes on the connection are not the start of a request.
  void CloseAfter() { closeAfter_ = true; }

  int Status() const { return status_; }
  std::string_view ContentType() const { return contentType_; }
  std::string_view Body() const { return body_; }
  // "Name: value\r\n" for each header added.
  std::string_view Headers() const { return headers_; }
  bool ClosesAfter() const { return closeAfter_; }
  // Whether it waits for the body, and what then answers; or streams lines, and what answers them.
  bool AwaitsBody() const { return static_cast<bool>(then_); }
  BodyHandler TakeBodyHandler();
  bool Streams() const { return static_cast<bool>(lines_); }
  LineHandler& Lines() { return lines_; }

  // Ready for the next request; keeps the buffers.
  void Clear();

 private:
  int status_ = 200;
  std::string contentType_;
  std::string ownBody_;
  std::string_view body_;
  std::shared_ptr<const void> keep_;
  std::string headers_;
  BodyHandler then_;
  LineHandler lines_;
  bool closeAfter_ = false;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_HTTP_RESPONSE_H_
