// One accepted connection of the service, on Boost.Asio: reads requests one after another (kept
// alive, and sent ahead of their replies), hands each whole request to the handler on the
// connection's own thread, writes the response in one go or, for a stream, a chunk at a time,
// and closes when the client, an error, a time limit or the server stopping asks for it. Time
// limits are deadlines that the connection's worker checks on one timer, rather than a timer per
// read and write. Belongs to its worker's thread.
#ifndef QUORVEL_HOST_SERVICE_HTTP_CONNECTION_H_
#define QUORVEL_HOST_SERVICE_HTTP_CONNECTION_H_

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/intrusive/list_hook.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/service/http_request_parser.h"
#include "host/service/http_response.h"

namespace quorvel::host {

class HttpWorker;

class HttpConnection
    : public std::enable_shared_from_this<HttpConnection>,
      public boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>> {
 public:
  using Clock = std::chrono::steady_clock;

  // Largest request head (request line and headers) taken.
  static constexpr uint32_t kMaxHead = 64 * 1024;
  // Replies written one inside another's completion before the event loop takes over.
  static constexpr int kMaxInlineWrites = 8;

  // socket must belong to worker's io_context.
  HttpConnection(boost::asio::ip::tcp::socket socket, HttpWorker& worker);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  ~HttpConnection();

  void Start();
  // Acts on a deadline that now has passed: a request that stopped arriving is answered 408 and
  // the connection closed; an idle connection, a reply the client does not take or a closing
  // connection that the client does not close is closed.
  void Expire(Clock::time_point now);

 private:
  enum class State { kReading, kContinuing, kWriting, kLingering, kClosed };

  void ReadRequest();
  void Parse();
  void ReadMore();
  void OnRead(const boost::system::error_code& error, size_t bytes);
  void Refuse(const boost::system::error_code& error);
  void Continue();
  void Dispatch();
  void Fail(int status, std::string_view message);
  void Respond();
  void AppendHead();
  void WritePiece();
  using Buffers = std::array<boost::asio::const_buffer, 3>;
  // Writes buffers, then calls OnWritten.
  void Send(Buffers buffers);
  void OnWritten(const boost::system::error_code& error);
  void Finish();
  void Linger();
  void LingerRead();
  void Close();
  void Log();
  void SetDeadline(int seconds);

  boost::asio::ip::tcp::socket socket_;
  HttpWorker& worker_;
  State state_ = State::kReading;
  Clock::time_point deadline_;

  boost::beast::flat_buffer in_;
  HttpRequestParser::Head head_;
  std::string body_;
  std::string path_;
  std::optional<HttpRequestParser> parser_;
  bool started_ = false;   // some of the current request has arrived
  bool headDone_ = false;  // its head has been read
  bool timedOut_ = false;  // the read was cancelled because its deadline passed
  Clock::time_point begun_;
  bool timed_ = false;  // begun_ is set

  HttpResponse response_;
  bool keepAlive_ = true;
  bool omitBody_ = false;  // a reply to HEAD
  bool chunked_ = false;
  bool lastPiece_ = false;
  std::string out_;  // the head of the response, or a chunk's framing
  std::string piece_;
  uint64_t bytesOut_ = 0;
  int inlineWrites_ = 0;  // Sends completed within a Send further up the stack
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_HTTP_CONNECTION_H_
