#include "host/service/http_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <vector>

#include "host/service/allowed_hosts.h"
#include "host/service/http_worker.h"

namespace quorvel::host {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// After running out of descriptors (or memory) for a new connection, accepting is tried again
// this much later, when others may have closed.
constexpr std::chrono::milliseconds kAcceptRetry{100};

bool OutOfResources(const error_code& error) {
  return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
         error == asio::error::no_memory || error.value() == ENFILE;
}

}  // namespace

// The listening socket and the threads, on the thread that runs the server. The count of open
// connections is kept on that thread too: a connection's end is posted to it.
class HttpServer::Listener {
 public:
  Listener(const ServiceSettings& settings, const RequestLog& log, const HttpHandler& handler,
           const std::atomic<bool>& stopping)
      : settings_(settings),
        stopping_(stopping),
        hosts_(settings.host, settings.allowHosts),
        shared_{settings,
                log,
                handler,
                hosts_,
                "the service is serving as many connections as it may (--connections " +
                    std::to_string(settings.connections) + "); try again shortly",
                [this] { asio::post(accepting_, [this] { Closed(); }); }} {
    size_t threads = std::max<size_t>(1, settings.threads);
    for (size_t i = 0; i < threads; ++i) workers_.push_back(std::make_unique<HttpWorker>(shared_));
  }

  ~Listener() {
    // Connections that outlive their threads end here, and post their end to accepting_.
    workers_.clear();
  }

  bool Bind(std::string& error, int& port) {
    std::string where = "cannot listen on " + settings_.host + " port " + std::to_string(settings_.port);
    tcp::resolver resolver(accepting_);
    error_code failure;
    auto found = resolver.resolve(settings_.host, std::to_string(settings_.port),
                                  tcp::resolver::passive | tcp::resolver::numeric_service, failure);
    if (failure) {
      error = where + ": " + failure.message();
      return false;
    }
    for (const auto& entry : found) {
      error_code ignored;
      acceptor_.open(entry.endpoint().protocol(), failure);
      // Only SO_REUSEADDR: SO_REUSEPORT would let a second service (or anything of the same user)
      // bind the same port and take a share of the connections unnoticed.
      if (!failure) acceptor_.set_option(tcp::acceptor::reuse_address(true), failure);
      if (!failure) acceptor_.bind(entry.endpoint(), failure);
      if (!failure) acceptor_.listen(asio::socket_base::max_listen_connections, failure);
      if (!failure) {
        port = acceptor_.local_endpoint().port();
        return true;
      }
      acceptor_.close(ignored);
    }
    error = where + ": " + failure.message();
    return false;
  }

  void Run() {
    for (auto& worker : workers_) worker->Start();
    Accept();
    for (;;) {
      try {
        accepting_.run();
        break;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel serve: internal error: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "quorvel serve: internal error\n");
      }
    }
    for (auto& worker : workers_) worker->Join();
  }

  void Stop() {
    asio::post(accepting_, [this] {
      error_code ignored;
      acceptor_.close(ignored);
      retry_.cancel();
      for (auto& worker : workers_) worker->BeginStop();
      guard_.reset();
    });
  }

 private:
  void Accept() {
    if (stopping_ || !acceptor_.is_open()) return;
    // Accepted even at the limit: left in the listening queue, a connection would wait unanswered
    // and then be reset; it gets an idle connection's place, or a 503 it can act on.
    acceptor_.async_accept(accepting_,
                           [this](const error_code& error, tcp::socket socket) { Accepted(error, std::move(socket)); });
  }

  void Accepted(const error_code& error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (error) {
      if (OutOfResources(error)) {
        if (!reported_) {
          std::fprintf(stderr, "quorvel serve: cannot accept a connection (%s); trying again as others close\n",
                       error.message().c_str());
          reported_ = true;
        }
        retry_.expires_after(kAcceptRetry);
        retry_.async_wait([this](const error_code& waited) {
          if (!waited) Accept();
        });
        return;
      }
      // A client that gave up while waiting to be accepted: nothing to serve.
      Accept();
      return;
    }
    reported_ = false;
    HttpWorker* worker = workers_[next_++ % workers_.size()].get();
    const bool atLimit = open_ >= std::max<size_t>(1, settings_.connections);
    if (atLimit) {
      for (auto& candidate : workers_) {
        if (candidate->IdleCount() > worker->IdleCount()) worker = candidate.get();
      }
    }
    // The worker's own io_context serves it from now on.
    error_code failed;
    tcp::socket moved(worker->Context());
    auto protocol = socket.local_endpoint(failed).protocol();
    if (!failed) moved.assign(protocol, socket.release(failed), failed);
    if (failed) {
      Accept();
      return;
    }
    ++open_;
    if (atLimit) {
      worker->AdoptBeyondLimit(std::move(moved));
    } else {
      worker->Adopt(std::move(moved));
    }
    Accept();
  }

  void Closed() { --open_; }

  const ServiceSettings& settings_;
  const std::atomic<bool>& stopping_;
  AllowedHosts hosts_;
  asio::io_context accepting_{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard_{accepting_.get_executor()};
  tcp::acceptor acceptor_{accepting_};
  asio::steady_timer retry_{accepting_};
  HttpWorker::Shared shared_;
  std::vector<std::unique_ptr<HttpWorker>> workers_;
  size_t next_ = 0;
  size_t open_ = 0;  // connections of the workers, each counted until it is gone
  bool reported_ = false;
};

HttpServer::HttpServer(const ServiceSettings& settings, const RequestLog& log)
    : settings_(settings), log_(log), listener_(std::make_unique<Listener>(settings_, log_, handler_, stopping_)) {}

HttpServer::~HttpServer() = default;

void HttpServer::Handle(HttpHandler handler) { handler_ = std::move(handler); }

bool HttpServer::Bind(std::string& error) { return listener_->Bind(error, port_); }

bool HttpServer::Run() {
  listener_->Run();
  return true;
}

void HttpServer::Stop() {
  if (stopping_.exchange(true)) return;
  listener_->Stop();
}

}  // namespace quorvel::host
