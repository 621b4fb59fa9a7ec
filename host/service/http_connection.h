// One accepted connection of the service, on Boost.Asio: reads requests one after another (kept
// alive, and sent ahead of their replies) and hands each to the handler on the connection's own
// thread as soon as its head is read. The handler answers at once, or has the body read whole
// first, or has it split into lines as it arrives: then each line is answered as soon as it has
// arrived and its reply written as soon as the socket takes it, while the client still sends. A
// connection never holds more than a line (or a request) and a bounded amount of replies: while
// its client does not take replies it stops reading. Time limits are deadlines that the worker
// checks on one timer: a whole head, a whole body or a stream's next line must arrive within the
// timeout, however it trickles in, and a reply must be taken within it. Belongs to its worker's
// thread.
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
#include "host/service/request_lines.h"

namespace quorvel::host {

class HttpWorker;

class HttpConnection
    : public std::enable_shared_from_this<HttpConnection>,
      public boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>> {
 public:
  using Clock = std::chrono::steady_clock;

  // Largest request head (request line and headers) taken, and largest piece of a chunked body's
  // framing (a chunk's size line with its extensions, the trailer) held while it arrives.
  static constexpr uint32_t kMaxHead = 64 * 1024;
  // Replies written one inside another's completion before the event loop takes over.
  static constexpr int kMaxInlineWrites = 8;
  // Replies of a stream waiting for the client beyond which no further line is answered and
  // nothing more is read, until the client has taken some.
  static constexpr size_t kMaxWaitingReplies = 256 * 1024;

  // socket must belong to worker's io_context.
  HttpConnection(boost::asio::ip::tcp::socket socket, HttpWorker& worker);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  ~HttpConnection();

  void Start();
  // For a connection beyond the limit: answers 503 without reading a request, and closes.
  void StartRefused();
  // Acts on a deadline that now has passed: a request that stopped arriving is answered 408 (a
  // stream, whose status has gone, ends without its last chunk) and the connection closed; an
  // idle connection, a reply the client does not take or a closing connection that the client
  // does not close is closed.
  void Expire(Clock::time_point now);
  // The server is stopping: an idle connection closes; one with a request under way answers it and
  // every request of which some bytes had arrived, then closes.
  void Stop();
  // Waiting for a request of which nothing has arrived; since when.
  bool Idle() const { return idle_; }
  Clock::time_point IdleSince() const { return idleSince_; }
  // Closes the connection at once.
  void Close();

 private:
  enum class State { kReading, kContinuing, kWriting, kStreaming, kLingering, kClosed };

  void ReadRequest();
  void Parse();
  void ReadMore();
  void OnRead(const boost::system::error_code& error, size_t bytes);
  // Once the head is read: false when the connection has taken over (an answer, a go-ahead).
  bool OnHead();
  bool CallHandler();
  void OnBodyDone();
  void Refuse(const boost::system::error_code& error);
  void Continue();
  void Fail(int status, std::string_view message);
  void Respond();
  void AppendHead();
  using Buffers = std::array<boost::asio::const_buffer, 3>;
  // Writes buffers, then calls OnWritten.
  void Send(Buffers buffers);
  void OnWritten(const boost::system::error_code& error);
  void Finish();
  void Linger();
  void LingerRead();
  void Log();
  void SetIdle(bool idle);
  uint64_t Consumed() const { return received_ - in_.size(); }
  int Timeout() const;

  // A body of lines.
  void StartStream();
  // Answers the lines that have arrived, while the replies waiting stay under the bound (else
  // paused_ until the client has taken some).
  void TakeLines();
  // Whether more of a stream's body may be read: while its replies are taken, or, while they are
  // not, until a request's size of its lines waits.
  bool MayRead() const;
  size_t Waiting() const { return waiting_.size() + (writing_ ? sending_.size() : 0); }
  // Writes the replies waiting (and the head before them, and the last chunk after the last).
  void Flush();
  void OnStreamWritten(const boost::system::error_code& error);
  // The body stopped short (closed, broken, too slow): the replies already made are written, and
  // the connection closes without the last chunk, so that the client can tell the stream is
  // incomplete.
  void EndBroken();
  bool LinesDone() const { return bodyEnded_ && !paused_; }

  boost::asio::ip::tcp::socket socket_;
  HttpWorker& worker_;
  State state_ = State::kReading;
  Clock::time_point readDeadline_ = Clock::time_point::max();
  Clock::time_point writeDeadline_ = Clock::time_point::max();

  boost::beast::flat_buffer in_;
  uint64_t received_ = 0;  // bytes received on the connection
  HttpRequestParser::Head head_;
  std::string body_;
  std::string path_;
  std::optional<HttpRequestParser> parser_;
  bool started_ = false;   // some of the current request has arrived
  bool headDone_ = false;  // its head has been read
  bool timedOut_ = false;  // the read was cancelled because its deadline passed
  bool reading_ = false;   // a read is under way
  Clock::time_point begun_;
  bool timed_ = false;  // begun_ is set

  bool idle_ = false;
  Clock::time_point idleSince_;
  bool stopping_ = false;
  uint64_t cutoff_ = 0;         // when stopping: requests that begin here or later are not read
  bool cutoffPending_ = false;  // stopping, and the cutoff waits for the read under way

  HttpResponse response_;
  bool keepAlive_ = true;
  bool omitBody_ = false;  // a reply to HEAD
  bool chunked_ = false;
  std::string out_;  // the head of the response, or a chunk's framing
  uint64_t bytesOut_ = 0;
  int inlineWrites_ = 0;  // writes completed within a write further up the stack

  std::optional<RequestLines> lines_;
  std::string waiting_;  // replies not yet handed to the socket
  std::string sending_;  // replies being written
  bool writing_ = false;
  bool writePending_ = false;  // an asynchronous write is under way (a cancel would end it too)
  bool paused_ = false;        // lines are left unanswered until the client takes replies
  bool bodyEnded_ = false;     // every line of the body has arrived
  bool broken_ = false;
  bool lastQueued_ = false;  // the write under way ends the stream
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_HTTP_CONNECTION_H_
