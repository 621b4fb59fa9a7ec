// One of the service's threads: an io_context of its own, run by that thread, serving the
// connections the server hands it, whose deadlines it checks on one timer. Adopt, AdoptBeyondLimit,
// IdleCount and BeginStop may be called from any thread; everything else runs on the worker's
// thread.
#ifndef QUORVEL_HOST_SERVICE_HTTP_WORKER_H_
#define QUORVEL_HOST_SERVICE_HTTP_WORKER_H_

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/intrusive/list.hpp>
#include <functional>
#include <string>
#include <thread>

#include "host/service/allowed_hosts.h"
#include "host/service/http_connection.h"
#include "host/service/http_request.h"
#include "host/service/request_log.h"
#include "host/service/service_settings.h"

namespace quorvel::host {

class HttpWorker {
 public:
  // What every connection of a server shares; outlives the workers.
  struct Shared {
    const ServiceSettings& settings;
    const RequestLog& log;
    const HttpHandler& handler;
    const AllowedHosts& hosts;
    // Why a connection beyond the limit is refused (503).
    std::string atLimit;
    // Called on a worker's thread once for every connection, when it is gone.
    std::function<void()> closed;
  };

  explicit HttpWorker(const Shared& shared);
  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;
  ~HttpWorker();

  boost::asio::io_context& Context() { return context_; }
  const Shared& Common() const { return shared_; }

  // Starts the thread, which serves until BeginStop and the end of the last connection.
  void Start();
  void Join();

  // Serves socket, which must belong to Context().
  void Adopt(boost::asio::ip::tcp::socket socket);
  // Serves socket, accepted while the server is at its limit, in the place of this worker's
  // connection idle longest; with none idle, answers it 503 and closes it.
  void AdoptBeyondLimit(boost::asio::ip::tcp::socket socket);
  // Connections waiting for a request, none of it read (as last counted on the worker's thread).
  size_t IdleCount() const { return idle_.load(std::memory_order_relaxed); }
  // Idle connections close; the others finish the requests they have begun to receive, then close;
  // the thread ends once they have.
  void BeginStop();

  // For a connection starting on this worker's thread.
  void Track(HttpConnection& connection);
  // For a connection becoming idle (+1) or not (-1).
  void CountIdle(int change) { idle_.fetch_add(static_cast<size_t>(change), std::memory_order_relaxed); }

 private:
  using Connections = boost::intrusive::list<HttpConnection, boost::intrusive::constant_time_size<false>>;

  void ArmSweep();
  void Sweep();

  const Shared& shared_;
  std::atomic<size_t> idle_{0};
  // Before the io_context, whose end ends the connections still waiting in it.
  Connections connections_;
  boost::asio::io_context context_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  boost::asio::steady_timer sweep_;
  bool sweeping_ = false;
  std::thread thread_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_HTTP_WORKER_H_
