// The HTTP/1.1 server under quorvel serve, on cpp-httplib: one thread per open connection (up to
// the settings' connections), keep-alive, time limits on reading requests and writing replies,
// and the rules every response follows whatever its route: JSON error bodies, security headers,
// CORS only for the one origin allowed, the request log. Stop may be called from any thread;
// everything else belongs to the thread that runs the command.
#ifndef QUORVEL_HOST_SERVICE_HTTP_SERVER_H_
#define QUORVEL_HOST_SERVICE_HTTP_SERVER_H_

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "host/service/request_log.h"
#include "host/service/service_settings.h"

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace quorvel::host {

class HttpServer {
 public:
  HttpServer(const ServiceSettings& settings, const RequestLog& log);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();

  // Where routes are added, before Run.
  httplib::Server& Routes();

  // Binds the settings' address and port; false with error saying why.
  bool Bind(std::string& error);
  // The port bound (the one chosen when the settings asked for any).
  int Port() const { return port_; }

  // Serves until Stop; returns once every request in flight has had its whole reply.
  bool Run();
  // Stops accepting connections; requests in flight and connections already accepted are still
  // answered in full, and their replies ask the client to close. Run returns once they are done.
  void Stop();
  bool Stopping() const { return stopping_; }

  // Sets an error reply: status and the JSON body that says message.
  static void SetError(httplib::Response& response, int status, std::string_view message);
  // The same, and the connection is closed after it: for a request whose body was not read to
  // its end, where the next bytes on the connection are not the start of a request.
  static void SetErrorAndClose(httplib::Response& response, int status, std::string_view message);

 private:
  class Listener;

  void Configure();

  ServiceSettings settings_;
  const RequestLog& log_;
  std::unique_ptr<Listener> server_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_HTTP_SERVER_H_
