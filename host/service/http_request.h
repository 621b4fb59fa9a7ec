// A request as the service's routes see it, whatever HTTP library read it: the method, the path
// and the few headers the routes look at, and, for a route that asked for it, the whole body.
// Views into the connection's buffers, valid while the route runs. Belongs to the thread that
// handles the request.
#ifndef QUORVEL_HOST_SERVICE_HTTP_REQUEST_H_
#define QUORVEL_HOST_SERVICE_HTTP_REQUEST_H_

#include <functional>
#include <string>
#include <string_view>

namespace quorvel::host {

class HttpResponse;

struct HttpRequest {
  std::string_view method;       // as sent: "GET", "HEAD", "POST", ...
  std::string_view path;         // percent-decoded, without the query
  std::string_view contentType;  // the Content-Type header, empty when there is none
  std::string_view origin;       // the Origin header, empty when there is none
  // Empty when the route is called on the head; the body read to its end and within the size limit
  // when it is called after HttpResponse::AwaitBody.
  std::string& body;

  // GET and HEAD are answered alike; the server leaves out the body of a reply to HEAD.
  bool IsRead() const { return method == "GET" || method == "HEAD"; }
};

// What answers requests: called on a server thread, once per request, as soon as its head has been
// read. It answers at once, or asks for the body (HttpResponse::AwaitBody) or for its lines
// (HttpResponse::StreamLines).
using HttpHandler = std::function<void(HttpRequest& request, HttpResponse& response)>;

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_HTTP_REQUEST_H_
