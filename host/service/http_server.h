// The HTTP/1.1 server under quorvel serve, event-driven on Boost.Asio and Boost.Beast: one
// listening socket, and the settings' threads each running its own event loop over the
// connections handed to it (keep-alive, time limits on reading requests and writing replies).
// Requests are answered on the thread that read them, by the handler, and every response follows
// the same rules whatever its route: the host names answered, JSON error bodies, security
// headers, CORS only for the one origin allowed, the request log. At most the settings'
// connections are open at once: one more takes the place of a connection idle longest, or is
// answered 503. Stop may be called from any thread; everything else belongs to the thread that
// runs the command.
#ifndef QUORVEL_HOST_SERVICE_HTTP_SERVER_H_
#define QUORVEL_HOST_SERVICE_HTTP_SERVER_H_

#include <atomic>
#include <memory>
#include <string>

#include "host/service/http_request.h"
#include "host/service/request_log.h"
#include "host/service/service_settings.h"

namespace quorvel::host {

class HttpServer {
 public:
  HttpServer(const ServiceSettings& settings, const RequestLog& log);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();

  // What answers every request, set before Run; it runs on the server's threads at once.
  void Handle(HttpHandler handler);

  // Binds the settings' address and port; false with error saying why.
  bool Bind(std::string& error);
  // The port bound (the one chosen when the settings asked for any).
  int Port() const { return port_; }

  // Serves until Stop; returns once every request in flight has had its whole reply.
  bool Run();
  // Stops accepting connections and closes the idle ones; every request of which some bytes have
  // arrived is still answered in full, the last reply of each connection asking the client to
  // close. Run returns once they are done.
  void Stop();
  bool Stopping() const { return stopping_; }

 private:
  class Listener;

  ServiceSettings settings_;
  const RequestLog& log_;
  HttpHandler handler_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<Listener> listener_;
  int port_ = 0;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_HTTP_SERVER_H_
