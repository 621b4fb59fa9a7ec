#include "host/service/http_connection.h"

#include <array>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "host/service/error_reply.h"
#include "host/service/http_request.h"
#include "host/service/http_worker.h"
#include "host/service/request_log.h"

namespace quorvel::host {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

// Bytes asked of the socket at a time.
constexpr size_t kReadBytes = 16 * 1024;
// Connections kept open between requests wait at most this long for the next one (or the
// settings' timeout when shorter): long enough for a form in use, short enough that stopping
// does not wait on idle browsers for long.
constexpr int kKeepAliveSeconds = 5;
// A connection being closed goes on reading (and dropping) what the client still sends for at
// most this long, so that its last reply is not lost to a reset.
constexpr int kLingerSeconds = 5;
// A body buffer grown past this is given back once its request is answered.
constexpr size_t kKeepBodyCapacity = 1 << 20;
// Replies of a stream are handed to the socket in pieces of at most about this size.
constexpr size_t kKeepReplyCapacity = 2 * HttpConnection::kMaxWaitingReplies;

// Every response carries these: the page's own files only, nothing inline, nothing from
// elsewhere; no sniffing, no referrer, nothing cached.
constexpr std::string_view kEveryResponse =
    "Content-Security-Policy: default-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n";

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kLastChunk = "0\r\n\r\n";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCrLfLastChunk = "\r\n0\r\n\r\n";

constexpr const char* kBrokenBody =
    "the body could not be read: the connection closed early, or its chunked framing is broken";

void AppendNumber(std::string& out, uint64_t value, int base = 10) {
  char digits[24];
  auto [end, ignored] = std::to_chars(digits, digits + sizeof digits, value, base);
  (void)ignored;
  out.append(digits, end);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a request target: without the query, %XX decoded (a malformed one kept as sent).
void DecodePath(std::string_view target, std::string& path) {
  target = target.substr(0, target.find('?'));
  path.clear();
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && HexValue(target[i + 1]) >= 0 && HexValue(target[i + 2]) >= 0) {
      path.push_back(static_cast<char>(HexValue(target[i + 1]) * 16 + HexValue(target[i + 2])));
      i += 2;
    } else {
      path.push_back(target[i]);
    }
  }
}

}  // namespace

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, HttpWorker& worker)
    : socket_(std::move(socket)), worker_(worker) {}

HttpConnection::~HttpConnection() {
  SetIdle(false);
  worker_.Common().closed();
}

int HttpConnection::Timeout() const { return worker_.Common().settings.timeoutSeconds; }

void HttpConnection::Start() {
  worker_.Track(*this);
  error_code ignored;
  // Replies are written whole; waiting to fill a segment would only delay them.
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Writes are tried at once (Send) and must not block the thread when the socket is full.
  socket_.non_blocking(true, ignored);
  ReadRequest();
}

void HttpConnection::StartRefused() {
  worker_.Track(*this);
  error_code ignored;
  socket_.non_blocking(true, ignored);
  state_ = State::kWriting;
  response_.SendError(503, worker_.Common().atLimit);
  response_.AddHeader("Retry-After", "1");
  response_.CloseAfter();
  Respond();
}

void HttpConnection::SetIdle(bool idle) {
  if (idle == idle_) return;
  idle_ = idle;
  if (idle) idleSince_ = Clock::now();
  worker_.CountIdle(idle ? 1 : -1);
}

void HttpConnection::Expire(Clock::time_point now) {
  if (state_ == State::kClosed) return;
  if (now >= writeDeadline_) {
    // A reply the client does not take is logged as far as it went.
    if (state_ == State::kWriting || state_ == State::kStreaming) Log();
    Close();
    return;
  }
  if (now < readDeadline_) return;
  readDeadline_ = Clock::time_point::max();
  if (state_ == State::kStreaming) {
    timedOut_ = true;
    EndBroken();
  } else if (state_ == State::kReading && started_ && reading_) {
    // The read in progress ends, and its handler answers.
    timedOut_ = true;
    error_code ignored;
    socket_.cancel(ignored);
  } else {
    Close();
  }
}

void HttpConnection::Stop() {
  if (state_ == State::kClosed || stopping_) return;
  stopping_ = true;
  error_code ignored;
  if (reading_ && state_ != State::kLingering) {
    // The read under way may have taken bytes from the socket already, its handler not yet run:
    // they had arrived too, so the cutoff is set when it ends (at once, cancelled, if it took none).
    cutoffPending_ = true;
    // A cancel ends every operation on the socket, a write under way too (the reply would be cut
    // short): then the read is cancelled once that write is done.
    if (!writePending_) socket_.cancel(ignored);
    return;
  }
  cutoff_ = received_ + socket_.available(ignored);
  if (state_ == State::kReading && !started_ && Consumed() >= cutoff_) Close();
}

void HttpConnection::Close() {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  SetIdle(false);
  error_code ignored;
  socket_.close(ignored);
}

void HttpConnection::ReadRequest() {
  state_ = State::kReading;
  if (stopping_ && Consumed() >= cutoff_) {
    Linger();
    return;
  }
  parser_.emplace(head_, kMaxHead);
  started_ = false;
  headDone_ = false;
  timedOut_ = false;
  timed_ = false;
  Parse();
}

void HttpConnection::Parse() {
  for (;;) {
    if (in_.size() == 0) {
      if (state_ != State::kStreaming || MayRead()) ReadMore();
      return;
    }
    if (!started_) {
      started_ = true;
      SetIdle(false);
      // The whole head must arrive within the timeout, however slowly it trickles in.
      readDeadline_ = Clock::now() + std::chrono::seconds(Timeout());
    }
    error_code error;
    size_t used = parser_->put(in_.data(), error);
    in_.consume(used);
    // Lines that arrived whole are answered before anything more is read.
    if (state_ == State::kStreaming && (!error || error == http::error::need_more)) {
      TakeLines();
      if (state_ != State::kStreaming || broken_) return;
    }
    if (error == http::error::need_more) {
      // Beast holds what it cannot parse yet: a head, a chunk's size line with its extensions, a
      // trailer. None may take more memory than a head.
      if (in_.size() > kMaxHead) {
        if (state_ == State::kStreaming) {
          EndBroken();
        } else {
          Fail(headDone_ ? 413 : 431, headDone_
                                          ? "the framing of the chunked body (a chunk's size line with its "
                                            "extensions, or the trailer) is larger than " +
                                                std::to_string(kMaxHead) + " bytes"
                                          : "the request's head is larger than " + std::to_string(kMaxHead) + " bytes");
        }
        return;
      }
      if (state_ == State::kStreaming && !MayRead()) return;
      ReadMore();
      return;
    }
    if (error) {
      Refuse(error);
      return;
    }
    if (!headDone_ && parser_->is_header_done()) {
      headDone_ = true;
      begun_ = Clock::now();
      timed_ = true;
      if (!OnHead()) return;
    }
    // A write that failed on the way closed the connection.
    if (state_ != State::kReading && state_ != State::kStreaming) return;
    if (parser_->is_done()) {
      OnBodyDone();
      return;
    }
  }
}

void HttpConnection::ReadMore() {
  if (reading_) return;
  if (!started_) {
    SetIdle(true);
    readDeadline_ = Clock::now() + std::chrono::seconds(std::min(kKeepAliveSeconds, Timeout()));
  }
  reading_ = true;
  socket_.async_read_some(in_.prepare(kReadBytes), [self = shared_from_this()](const error_code& error, size_t bytes) {
    self->OnRead(error, bytes);
  });
}

void HttpConnection::OnRead(const error_code& error, size_t bytes) {
  reading_ = false;
  if (state_ == State::kClosed) return;
  if (cutoffPending_) {
    cutoffPending_ = false;
    error_code ignored;
    cutoff_ = received_ + (error ? 0 : bytes) + socket_.available(ignored);
    // Ended by the stop alone: the connection goes on as a stop has it, as if it had not read.
    if (error == asio::error::operation_aborted && !timedOut_ && state_ != State::kLingering) {
      if (state_ == State::kReading && !started_ && Consumed() >= cutoff_) {
        Close();
      } else {
        Parse();
      }
      return;
    }
  }
  if (state_ == State::kLingering) {
    if (error) {
      Close();
    } else {
      LingerRead();
    }
    return;
  }
  if (state_ == State::kStreaming) {
    // A stream already ended by its deadline waits only for its replies to be written.
    if (broken_) return;
    if (error) {
      EndBroken();
      return;
    }
  } else if (error || timedOut_) {
    // A read that ended with data just as its deadline cancelled it is still too late.
    if (timedOut_) {
      Fail(408, std::string(headDone_ ? "the body" : "the request") + " did not arrive within " +
                    std::to_string(Timeout()) + " seconds (--timeout)");
    } else if (headDone_ && error == asio::error::eof) {
      // The client stopped sending but may still read.
      Fail(400, kBrokenBody);
    } else {
      Close();
    }
    return;
  }
  received_ += bytes;
  in_.commit(bytes);
  Parse();
}

bool HttpConnection::OnHead() {
  DecodePath(head_.target, path_);
  const HttpWorker::Shared& shared = worker_.Common();
  // Without a name to check, a page served from elsewhere could reach the service through a name
  // that resolves to this machine; HTTP/1.0 clients may not send it.
  if (head_.hosts == 0 && head_.version >= 11) {
    Fail(400, "an HTTP/1.1 request must name the host it is for in a Host header");
    return false;
  }
  if (head_.hosts > 1) {
    Fail(400, "the request has more than one Host header");
    return false;
  }
  if (head_.hosts == 1 && !shared.hosts.Allows(head_.host)) {
    Fail(421, shared.hosts.Refusal(head_.host));
    return false;
  }
  if (head_.otherCoding) {
    Fail(501,
         "the body's Transfer-Encoding names a coding this service does not read; send the body as it is, "
         "with a Content-Length or chunked");
    return false;
  }
  if (!CallHandler()) return false;
  omitBody_ = head_.method == "HEAD";
  const uint64_t maxBody = shared.settings.maxBody;
  const auto declared = parser_->content_length();
  parser_->eager(true);
  if (response_.Streams()) {
    StartStream();
    return state_ == State::kStreaming;
  }
  if (response_.AwaitsBody()) {
    if (declared && *declared > maxBody) {
      Fail(413, "the body is larger than the limit of " + std::to_string(maxBody) + " bytes (--max-body)");
      return false;
    }
    parser_->KeepBody(body_, maxBody);
    readDeadline_ = Clock::now() + std::chrono::seconds(Timeout());
    // A client that asked first waits for the go-ahead before it sends the body.
    if (head_.expectContinue && head_.version >= 11 && !parser_->is_done() && in_.size() == 0) {
      Continue();
      return false;
    }
    return true;
  }
  // Answered on the head: a body that comes with it is read and dropped, so that the connection
  // can go on, unless the client waits to be told to send it, or it could not be taken anyway.
  if (!parser_->is_done()) {
    if (head_.expectContinue || (declared && *declared > maxBody)) {
      response_.CloseAfter();
      Respond();
      return false;
    }
    parser_->DropBody(maxBody);
    readDeadline_ = Clock::now() + std::chrono::seconds(Timeout());
  }
  return true;
}

bool HttpConnection::CallHandler() {
  HttpRequest request{head_.method, path_, head_.contentType, head_.origin, body_};
  bool failed = false;
  std::string what;
  try {
    if (response_.AwaitsBody()) {
      HttpResponse::BodyHandler then = response_.TakeBodyHandler();
      response_.Clear();
      then(request, response_);
    } else {
      response_.Clear();
      worker_.Common().handler(request, response_);
    }
  } catch (const std::exception& e) {
    failed = true;
    what = e.what();
  } catch (...) {
    failed = true;
    what = "unknown error";
  }
  if (!failed) return true;
  std::string line = "quorvel serve: internal error answering ";
  RequestLog::AppendPrintable(line, head_.method, 16);
  line.push_back(' ');
  RequestLog::AppendPrintable(line, path_, RequestLog::kMaxLoggedPath);
  line += ": " + what + "\n";
  std::fputs(line.c_str(), stderr);
  Fail(500, ErrorReply::DefaultMessage(500));
  return false;
}

void HttpConnection::OnBodyDone() {
  if (state_ == State::kStreaming) {
    lines_->End();
    bodyEnded_ = true;
    TakeLines();
    Flush();
    return;
  }
  if (response_.AwaitsBody() && !CallHandler()) return;
  Respond();
}

void HttpConnection::Refuse(const error_code& error) {
  if (state_ == State::kStreaming) {
    EndBroken();
  } else if (error == http::error::body_limit) {
    Fail(413, "the body is larger than the limit of " + std::to_string(worker_.Common().settings.maxBody) +
                  " bytes (--max-body)");
  } else if (error == http::error::header_limit) {
    Fail(431, "the request's head is larger than " + std::to_string(kMaxHead) + " bytes");
  } else if (headDone_) {
    Fail(400, kBrokenBody);
  } else {
    Fail(400, std::string(ErrorReply::DefaultMessage(400)) + " (" + error.message() + ")");
  }
}

void HttpConnection::Continue() {
  state_ = State::kContinuing;
  readDeadline_ = Clock::time_point::max();
  writeDeadline_ = Clock::now() + std::chrono::seconds(Timeout());
  asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                    [self = shared_from_this()](const error_code& error, size_t) {
                      self->writeDeadline_ = Clock::time_point::max();
                      if (self->state_ == State::kClosed) return;
                      if (error) {
                        self->Close();
                        return;
                      }
                      self->state_ = State::kReading;
                      self->readDeadline_ = Clock::now() + std::chrono::seconds(self->Timeout());
                      self->Parse();
                    });
}

void HttpConnection::Fail(int status, std::string_view message) {
  state_ = State::kWriting;
  if (!headDone_) DecodePath(head_.target, path_);
  if (!timed_) {
    begun_ = Clock::now();
    timed_ = true;
  }
  response_.Clear();
  response_.SendError(status, message);
  response_.CloseAfter();
  omitBody_ = false;
  Respond();
}

void HttpConnection::Respond() {
  state_ = State::kWriting;
  readDeadline_ = Clock::time_point::max();
  // Once stopping, a connection still answers the requests that had begun to arrive.
  keepAlive_ = !response_.ClosesAfter() && headDone_ && parser_->keep_alive() && (!stopping_ || Consumed() < cutoff_);
  chunked_ = false;
  out_.clear();
  AppendHead();
  bytesOut_ = 0;
  std::string_view body = omitBody_ ? std::string_view() : response_.Body();
  bytesOut_ = body.size();
  Send({asio::buffer(out_.data(), out_.size()), asio::buffer(body.data(), body.size())});
}

void HttpConnection::AppendHead() {
  int status = response_.Status();
  out_ += "HTTP/1.1 ";
  AppendNumber(out_, static_cast<uint64_t>(status));
  out_.push_back(' ');
  auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
  out_.append(reason.data(), reason.size());
  out_ += kCrLf;
  if (!response_.ContentType().empty()) {
    out_ += "Content-Type: ";
    out_ += response_.ContentType();
    out_ += kCrLf;
  }
  out_ += response_.Headers();
  const std::string& allowOrigin = worker_.Common().settings.allowOrigin;
  if (!allowOrigin.empty() && !head_.origin.empty() && (allowOrigin == "*" || head_.origin == allowOrigin)) {
    out_ += "Access-Control-Allow-Origin: ";
    out_ += allowOrigin;
    out_ += "\r\nVary: Origin\r\n";
    if (head_.method == "OPTIONS") {
      out_ +=
          "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nAccess-Control-Allow-Headers: "
          "Content-Type\r\nAccess-Control-Max-Age: 600\r\n";
    }
  }
  out_ += kEveryResponse;
  if (status == 204 || status == 304 || status < 200) {
    // No body, and so no length.
  } else if (chunked_) {
    out_ += "Transfer-Encoding: chunked\r\n";
  } else if (!response_.Streams()) {
    out_ += "Content-Length: ";
    AppendNumber(out_, response_.Body().size());
    out_ += kCrLf;
  }
  if (!keepAlive_) {
    out_ += "Connection: close\r\n";
  } else if (head_.version < 11) {
    // HTTP/1.0 closes unless told otherwise.
    out_ += "Connection: keep-alive\r\n";
  }
  out_ += kCrLf;
}

void HttpConnection::Send(Buffers buffers) {
  // Most replies fit the socket's buffer at once: written here, they go on without a trip through
  // the event loop. Requests already waiting behind this one would be answered deeper and deeper
  // in this stack, so past a few the loop takes over.
  if (inlineWrites_ < kMaxInlineWrites) {
    error_code error;
    size_t written = socket_.write_some(buffers, error);
    if (error && error != asio::error::would_block && error != asio::error::try_again) {
      OnWritten(error);
      return;
    }
    if (written == asio::buffer_size(buffers)) {
      ++inlineWrites_;
      OnWritten({});
      --inlineWrites_;
      return;
    }
    for (asio::const_buffer& buffer : buffers) {
      size_t skipped = std::min(written, buffer.size());
      buffer += skipped;
      written -= skipped;
    }
  }
  writeDeadline_ = Clock::now() + std::chrono::seconds(Timeout());
  writePending_ = true;
  asio::async_write(socket_, buffers, [self = shared_from_this()](const error_code& error, size_t) {
    self->writePending_ = false;
    if (self->cutoffPending_ && self->reading_) {
      error_code ignored;
      self->socket_.cancel(ignored);
    }
    self->OnWritten(error);
  });
}

void HttpConnection::OnWritten(const error_code& error) {
  writeDeadline_ = Clock::time_point::max();
  if (state_ == State::kClosed) return;
  if (state_ == State::kStreaming) {
    OnStreamWritten(error);
    return;
  }
  if (error) {
    Log();
    Close();
    return;
  }
  out_.clear();
  Finish();
}

void HttpConnection::Finish() {
  Log();
  // Lets go of buffers only a large request or a long stream needed.
  response_.Clear();
  lines_.reset();
  if (body_.capacity() > kKeepBodyCapacity) std::string().swap(body_);
  if (sending_.capacity() > kKeepReplyCapacity) std::string().swap(sending_);
  if (waiting_.capacity() > kKeepReplyCapacity) std::string().swap(waiting_);
  if (!keepAlive_) {
    Linger();
    return;
  }
  ReadRequest();
}

void HttpConnection::Linger() {
  state_ = State::kLingering;
  SetIdle(false);
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  readDeadline_ = Clock::now() + std::chrono::seconds(std::min(kLingerSeconds, Timeout()));
  in_.clear();
  if (!reading_) LingerRead();
}

void HttpConnection::LingerRead() {
  reading_ = true;
  socket_.async_read_some(in_.prepare(kReadBytes), [self = shared_from_this()](const error_code& error, size_t) {
    self->reading_ = false;
    if (self->state_ == State::kClosed) return;
    if (error) {
      self->Close();
      return;
    }
    self->LingerRead();
  });
}

void HttpConnection::Log() {
  long long micros = -1;
  if (timed_) micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun_).count();
  worker_.Common().log.Write(head_.method, path_, response_.Status(), parser_ ? parser_->BodyBytes() : 0, bytesOut_,
                             micros);
}

// ---------------------------------------------------------------------------------------------
// A body of lines

void HttpConnection::StartStream() {
  state_ = State::kStreaming;
  lines_.emplace(worker_.Common().settings.maxBody);
  parser_->SplitLines(*lines_);
  waiting_.clear();
  sending_.clear();
  paused_ = bodyEnded_ = broken_ = lastQueued_ = false;
  readDeadline_ = Clock::now() + std::chrono::seconds(Timeout());
  // The stream is the request already read; whether another may follow it is known now.
  keepAlive_ =
      !response_.ClosesAfter() && parser_->keep_alive() && head_.version >= 11 && (!stopping_ || Consumed() < cutoff_);
  // HTTP/1.0 has no chunks: the stream's end is the end of the connection.
  chunked_ = head_.version >= 11;
  out_.clear();
  // The go-ahead, so that a client that asked first sends; and the head, so that it knows at once.
  if (head_.expectContinue && chunked_ && !parser_->is_done()) out_ += kContinue;
  AppendHead();
  bytesOut_ = 0;
  Flush();
}

void HttpConnection::TakeLines() {
  if (paused_ || broken_) return;
  RequestLines::Line line;
  bool took = false;
  while (Waiting() < kMaxWaitingReplies) {
    if (!lines_->Next(line)) {
      // Each line must arrive within the timeout of the one before it.
      if (took && !bodyEnded_) readDeadline_ = Clock::now() + std::chrono::seconds(Timeout());
      Flush();
      return;
    }
    took = true;
    try {
      response_.Lines()(line, waiting_);
    } catch (...) {
      EndBroken();
      return;
    }
  }
  paused_ = true;
  // The client is not taking replies: its reading is timed now, by the write under way. What it
  // sends meanwhile is still read, up to a request's size, so that a client that sends its whole
  // body before it reads gets its replies all the same.
  readDeadline_ = Clock::time_point::max();
  Flush();
}

bool HttpConnection::MayRead() const {
  return !broken_ && !bodyEnded_ && (!paused_ || lines_->Held() < worker_.Common().settings.maxBody);
}

void HttpConnection::Flush() {
  if (writing_ || state_ != State::kStreaming) return;
  const bool last = LinesDone() && !broken_ && !lastQueued_;
  if (waiting_.empty() && out_.empty() && !last) {
    if (broken_) {
      Log();
      Close();
    }
    return;
  }
  sending_.swap(waiting_);
  waiting_.clear();
  std::string_view tail;
  if (chunked_ && !sending_.empty()) {
    AppendNumber(out_, sending_.size(), 16);
    out_ += kCrLf;
    tail = last ? kCrLfLastChunk : kCrLf;
  } else if (chunked_ && last) {
    tail = kLastChunk;
  }
  lastQueued_ = last;
  bytesOut_ += sending_.size();
  writing_ = true;
  Send({asio::buffer(out_.data(), out_.size()), asio::buffer(sending_.data(), sending_.size()),
        asio::buffer(tail.data(), tail.size())});
}

void HttpConnection::OnStreamWritten(const error_code& error) {
  writing_ = false;
  if (error) {
    Log();
    Close();
    return;
  }
  out_.clear();
  sending_.clear();
  if (lastQueued_) {
    Finish();
    return;
  }
  if (paused_ && !broken_ && Waiting() < kMaxWaitingReplies) {
    paused_ = false;
    if (!bodyEnded_) readDeadline_ = Clock::now() + std::chrono::seconds(Timeout());
    TakeLines();
    if (state_ != State::kStreaming) return;
    // Reading stopped at the bound goes on; a read under way calls Parse itself.
    if (!reading_ && MayRead()) {
      Parse();
      return;
    }
  }
  Flush();
}

void HttpConnection::EndBroken() {
  if (broken_) return;
  broken_ = true;
  keepAlive_ = false;
  paused_ = false;
  readDeadline_ = Clock::time_point::max();
  Flush();
}

}  // namespace quorvel::host
