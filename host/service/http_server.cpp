#include "host/service/http_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/service/error_reply.h"

namespace quorvel::host {
namespace {

// Connections kept open between requests wait at most this long for the next one (or the
// settings' timeout when shorter): long enough for a form in use, short enough that stopping
// does not wait on idle browsers for long.
constexpr time_t kKeepAliveSeconds = 5;
// Requests on one connection before it is closed and opened again, so that connections beyond
// the thread count get their turn.
constexpr size_t kKeepAliveRequests = 1000;

// Allows only the page's own files; nothing inline, nothing from elsewhere.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

}  // namespace

// cpp-httplib's server, with the listening socket in reach: the library listens with a backlog of
// five, which drops connections when many clients connect at once, and its own stop cuts short
// the replies it is still streaming.
class HttpServer::Listener : public httplib::Server {
 public:
  void WidenBacklog() {
    int socket = svr_sock_;
    if (socket >= 0) ::listen(socket, SOMAXCONN);
  }

  // Ends the accept loop (which closes the socket and then waits for every connection's thread to
  // finish) without marking the server as stopped, which would end replies in mid-stream.
  void StopAccepting() {
    int socket = svr_sock_;
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
  }
};

HttpServer::HttpServer(const ServiceSettings& settings, const RequestLog& log)
    : settings_(settings), log_(log), server_(std::make_unique<Listener>()) {
  Configure();
}

HttpServer::~HttpServer() = default;

httplib::Server& HttpServer::Routes() { return *server_; }

void HttpServer::SetError(httplib::Response& response, int status, std::string_view message) {
  response.status = status;
  response.set_content(ErrorReply::Body(status, message), "application/json");
}

void HttpServer::SetErrorAndClose(httplib::Response& response, int status, std::string_view message) {
  response.status = status;
  auto body = std::make_shared<std::string>(ErrorReply::Body(status, message));
  // The library keeps a connection open after every reply it manages to write; a content
  // provider that reports failure once the whole body is out is the one way to have it close.
  response.set_content_provider(body->size(), "application/json",
                                [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                  sink.write(body->data() + offset, length);
                                  return false;
                                });
}

void HttpServer::Configure() {
  httplib::Server& server = *server_;
  size_t connections = std::max<size_t>(1, settings_.connections);
  server.new_task_queue = [connections] { return new httplib::ThreadPool(connections); };
  server.set_tcp_nodelay(true);
  // The library's default adds SO_REUSEPORT, which would let a second service (or anything of
  // the same user) bind the same port and take a share of the connections unnoticed.
  server.set_socket_options([](int socket) {
    int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  server.set_keep_alive_max_count(kKeepAliveRequests);
  server.set_keep_alive_timeout(std::min<time_t>(kKeepAliveSeconds, settings_.timeoutSeconds));
  server.set_read_timeout(settings_.timeoutSeconds, 0);
  server.set_write_timeout(settings_.timeoutSeconds, 0);
  server.set_payload_max_length(settings_.maxBody);
  server.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"Cache-Control", "no-store"}});

  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    RequestLog::Begin();
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // A body too large for the limit is refused before the client sends it, when it asks first.
  size_t maxBody = settings_.maxBody;
  server.set_expect_100_continue_handler([maxBody](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("Content-Length") && request.get_header_value<uint64_t>("Content-Length") > maxBody) {
      SetError(response, 413,
               "the body is larger than the limit of " + std::to_string(maxBody) + " bytes (--max-body)");
      return 413;
    }
    return 100;
  });

  // Every error the library answers by itself gets a JSON body too.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty() && !response.content_provider_) {
      response.set_content(ErrorReply::Body(response.status, ErrorReply::DefaultMessage(response.status)),
                           "application/json");
    }
  });

  server.set_exception_handler(
      [](const httplib::Request& request, httplib::Response& response, std::exception_ptr failure) {
        std::string what = "unknown error";
        try {
          if (failure) std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "quorvel serve: internal error answering %s %s: %s\n", request.method.c_str(),
                     request.path.c_str(), what.c_str());
        response.headers.erase("Content-Type");
        SetError(response, 500, ErrorReply::DefaultMessage(500));
      });

  std::string allowOrigin = settings_.allowOrigin;
  server.set_post_routing_handler([this, allowOrigin](const httplib::Request& request, httplib::Response& response) {
    if (!allowOrigin.empty() && request.has_header("Origin")) {
      std::string origin = request.get_header_value("Origin");
      if (allowOrigin == "*" || origin == allowOrigin) {
        response.set_header("Access-Control-Allow-Origin", allowOrigin);
        response.set_header("Vary", "Origin");
        if (request.method == "OPTIONS") {
          response.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
          response.set_header("Access-Control-Allow-Headers", "Content-Type");
          response.set_header("Access-Control-Max-Age", "600");
        }
      }
    }
    if (stopping_) response.set_header("Connection", "close");
  });

  const RequestLog& log = log_;
  server.set_logger(
      [&log](const httplib::Request& request, const httplib::Response& response) { log.Write(request, response); });
}

bool HttpServer::Bind(std::string& error) {
  errno = 0;
  if (settings_.port == 0) {
    port_ = server_->bind_to_any_port(settings_.host);
  } else {
    port_ = server_->bind_to_port(settings_.host, settings_.port) ? settings_.port : -1;
  }
  if (port_ <= 0) {
    int cause = errno;
    error = "cannot listen on " + settings_.host + " port " + std::to_string(settings_.port);
    if (cause != 0) error += std::string(": ") + std::strerror(cause);
    return false;
  }
  server_->WidenBacklog();
  return true;
}

bool HttpServer::Run() {
  // The accept loop reports failure when its socket is shut down under it, as Stop does.
  bool served = server_->listen_after_bind();
  return served || stopping_;
}

void HttpServer::Stop() {
  if (stopping_.exchange(true)) return;
  server_->StopAccepting();
}

}  // namespace quorvel::host
