#include "host/service/http_worker.h"

#include <boost/asio/post.hpp>
#include <cstdio>
#include <memory>

namespace quorvel::host {
namespace {

// How often deadlines are looked at: time limits are whole seconds, so a tenth is close enough,
// and a busy thread pays one timer for all its connections.
constexpr std::chrono::milliseconds kSweepInterval{100};

}  // namespace

HttpWorker::HttpWorker(const Shared& shared) : shared_(shared), guard_(context_.get_executor()), sweep_(context_) {}

HttpWorker::~HttpWorker() { Join(); }

void HttpWorker::Start() {
  thread_ = std::thread([this] {
    for (;;) {
      try {
        context_.run();
        return;
      } catch (const std::exception& e) {
        // Handlers catch what they expect; this is what nobody expected, and the thread goes on.
        std::fprintf(stderr, "quorvel serve: internal error: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "quorvel serve: internal error\n");
      }
    }
  });
}

void HttpWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

void HttpWorker::Adopt(boost::asio::ip::tcp::socket socket) {
  boost::asio::post(context_, [this, socket = std::move(socket)]() mutable {
    std::make_shared<HttpConnection>(std::move(socket), *this)->Start();
  });
}

void HttpWorker::AdoptBeyondLimit(boost::asio::ip::tcp::socket socket) {
  boost::asio::post(context_, [this, socket = std::move(socket)]() mutable {
    HttpConnection* longest = nullptr;
    for (HttpConnection& connection : connections_) {
      if (connection.Idle() && (!longest || connection.IdleSince() < longest->IdleSince())) longest = &connection;
    }
    auto connection = std::make_shared<HttpConnection>(std::move(socket), *this);
    if (!longest) {
      connection->StartRefused();
      return;
    }
    // A connection kept open for a next request that has not come gives way to one that is here.
    longest->Close();
    connection->Start();
  });
}

void HttpWorker::BeginStop() {
  boost::asio::post(context_, [this] {
    for (auto it = connections_.begin(); it != connections_.end();) {
      HttpConnection& connection = *it++;
      connection.Stop();
    }
    guard_.reset();
  });
}

void HttpWorker::Track(HttpConnection& connection) {
  connections_.push_back(connection);
  if (!sweeping_) {
    sweeping_ = true;
    ArmSweep();
  }
}

void HttpWorker::ArmSweep() {
  sweep_.expires_after(kSweepInterval);
  sweep_.async_wait([this](const boost::system::error_code& error) {
    if (!error) Sweep();
  });
}

void HttpWorker::Sweep() {
  auto now = HttpConnection::Clock::now();
  for (auto it = connections_.begin(); it != connections_.end();) {
    HttpConnection& connection = *it++;
    connection.Expire(now);
  }
  // Without connections there is nothing to time, and a stopping thread must be free to end.
  if (connections_.empty()) {
    sweeping_ = false;
    return;
  }
  ArmSweep();
}

}  // namespace quorvel::host
