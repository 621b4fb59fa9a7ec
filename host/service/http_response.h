// What a route answers, whatever HTTP library writes it: a status, a media type and a body (its
// own copy, or a view of bytes that outlive it), or a stream of pieces sent as they are produced;
// extra headers; whether the connection closes after it. The server adds the headers every
// response carries. Reused from one request to the next on a connection, so that its buffers are
// allocated once. Belongs to one connection.
#ifndef QUORVEL_HOST_SERVICE_HTTP_RESPONSE_H_
#define QUORVEL_HOST_SERVICE_HTTP_RESPONSE_H_

#include <functional>
#include <string>
#include <string_view>

namespace quorvel::host {

class HttpResponse {
 public:
  // Replaces piece with the next part of a streamed body; false once there is none (piece is then
  // ignored). An exception ends the stream without its end mark, so that the client can tell it
  // is incomplete.
  using Producer = std::function<bool(std::string& piece)>;

  // A body copied into the response.
  void Send(int status, std::string_view contentType, std::string_view body);
  // A body that outlives the response (embedded files, the schema), not copied.
  void SendStatic(int status, std::string_view contentType, std::string_view body);
  // An HTTP-level error: status, and the JSON body that says message.
  void SendError(int status, std::string_view message);
  // A body of unknown length, produced a piece at a time while it is written.
  void SendStream(int status, std::string_view contentType, Producer next);
  // A status without a body (204).
  void SendEmpty(int status);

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
  bool Streams() const { return static_cast<bool>(stream_); }
  Producer& Stream() { return stream_; }
  bool ClosesAfter() const { return closeAfter_; }

  // Ready for the next request; keeps the buffers.
  void Clear();

 private:
  int status_ = 200;
  std::string contentType_;
  std::string ownBody_;
  std::string_view body_;
  std::string headers_;
  Producer stream_;
  bool closeAfter_ = false;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_HTTP_RESPONSE_H_
