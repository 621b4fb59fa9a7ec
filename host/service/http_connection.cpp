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

HttpConnection::~HttpConnection() { worker_.Common().closed(); }

void HttpConnection::Start() {
  worker_.Track(*this);
  error_code ignored;
  // Replies are written whole; waiting to fill a segment would only delay them.
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Writes are tried at once (Send) and must not block the thread when the socket is full.
  socket_.non_blocking(true, ignored);
  ReadRequest();
}

void HttpConnection::SetDeadline(int seconds) { deadline_ = Clock::now() + std::chrono::seconds(seconds); }

void HttpConnection::Expire(Clock::time_point now) {
  if (state_ == State::kClosed || now < deadline_) return;
  if (state_ == State::kReading && started_) {
    // The read in progress ends, and its handler answers.
    timedOut_ = true;
    deadline_ = Clock::time_point::max();
    error_code ignored;
    socket_.cancel(ignored);
    return;
  }
  Close();
}

void HttpConnection::ReadRequest() {
  state_ = State::kReading;
  const ServiceSettings& settings = worker_.Common().settings;
  parser_.emplace(head_, body_, settings.maxBody, kMaxHead);
  started_ = false;
  headDone_ = false;
  timedOut_ = false;
  timed_ = false;
  Parse();
}

void HttpConnection::Parse() {
  for (;;) {
    if (in_.size() == 0) {
      ReadMore();
      return;
    }
    started_ = true;
    error_code error;
    size_t used = parser_->put(in_.data(), error);
    in_.consume(used);
    if (error == http::error::need_more) {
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
      parser_->eager(true);
      // A client that asked first waits for the go-ahead before it sends the body.
      if (head_.expectContinue && head_.version >= 11 && !parser_->is_done() && in_.size() == 0) {
        Continue();
        return;
      }
    }
    if (parser_->is_done()) {
      Dispatch();
      return;
    }
  }
}

void HttpConnection::ReadMore() {
  const ServiceSettings& settings = worker_.Common().settings;
  SetDeadline(started_ ? settings.timeoutSeconds : std::min(kKeepAliveSeconds, settings.timeoutSeconds));
  socket_.async_read_some(in_.prepare(kReadBytes), [self = shared_from_this()](const error_code& error, size_t bytes) {
    self->OnRead(error, bytes);
  });
}

void HttpConnection::OnRead(const error_code& error, size_t bytes) {
  if (state_ == State::kClosed) return;
  if (error) {
    int seconds = worker_.Common().settings.timeoutSeconds;
    if (timedOut_) {
      Fail(408, std::string(headDone_ ? "the body" : "the request") + " did not arrive within " +
                    std::to_string(seconds) + " seconds (--timeout)");
    } else if (headDone_ && error == asio::error::eof) {
      // The client stopped sending but may still read.
      Fail(400, kBrokenBody);
    } else {
      Close();
    }
    return;
  }
  timedOut_ = false;
  in_.commit(bytes);
  Parse();
}

void HttpConnection::Refuse(const error_code& error) {
  if (error == http::error::body_limit) {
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
  SetDeadline(worker_.Common().settings.timeoutSeconds);
  asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                    [self = shared_from_this()](const error_code& error, size_t) {
                      if (self->state_ == State::kClosed) return;
                      if (error) {
                        self->Close();
                        return;
                      }
                      self->state_ = State::kReading;
                      self->Parse();
                    });
}

void HttpConnection::Dispatch() {
  state_ = State::kWriting;
  DecodePath(head_.target, path_);
  HttpRequest request{head_.method, path_, head_.contentType, head_.origin, body_};
  response_.Clear();
  bool failed = false;
  std::string what;
  try {
    worker_.Common().handler(request, response_);
  } catch (const std::exception& e) {
    failed = true;
    what = e.what();
  } catch (...) {
    failed = true;
    what = "unknown error";
  }
  if (failed) {
    std::string line = "quorvel serve: internal error answering ";
    RequestLog::AppendPrintable(line, head_.method, 16);
    line.push_back(' ');
    RequestLog::AppendPrintable(line, path_, RequestLog::kMaxLoggedPath);
    line += ": " + what + "\n";
    std::fputs(line.c_str(), stderr);
    response_.Clear();
    response_.SendError(500, ErrorReply::DefaultMessage(500));
  }
  omitBody_ = head_.method == "HEAD";
  Respond();
}

void HttpConnection::Fail(int status, std::string_view message) {
  state_ = State::kWriting;
  DecodePath(head_.target, path_);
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
  keepAlive_ = !response_.ClosesAfter() && headDone_ && parser_->keep_alive() && !worker_.Common().stopping;
  chunked_ = response_.Streams() && head_.version >= 11;
  // A stream to an HTTP/1.0 client has no chunks: its end is the end of the connection.
  if (response_.Streams() && !chunked_) keepAlive_ = false;
  out_.clear();
  AppendHead();
  bytesOut_ = 0;
  SetDeadline(worker_.Common().settings.timeoutSeconds);
  if (response_.Streams()) {
    lastPiece_ = false;
    WritePiece();
    return;
  }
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

void HttpConnection::WritePiece() {
  bool more = false;
  try {
    do {
      more = response_.Stream()(piece_);
    } while (more && piece_.empty());
  } catch (...) {
    // Ending without the last chunk tells the client the stream is incomplete; a stream that
    // simply stopped would look whole.
    Log();
    Close();
    return;
  }
  SetDeadline(worker_.Common().settings.timeoutSeconds);
  // Unused places stay empty buffers, which write nothing.
  Buffers buffers;
  size_t count = 0;
  if (more) {
    if (chunked_) {
      AppendNumber(out_, piece_.size(), 16);
      out_ += kCrLf;
    }
    buffers[count++] = asio::buffer(out_.data(), out_.size());
    buffers[count++] = asio::buffer(piece_.data(), piece_.size());
    if (chunked_) buffers[count++] = asio::buffer(kCrLf.data(), kCrLf.size());
    bytesOut_ += piece_.size();
  } else {
    lastPiece_ = true;
    if (chunked_) out_ += kLastChunk;
    buffers[count++] = asio::buffer(out_.data(), out_.size());
  }
  Send(buffers);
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
  asio::async_write(socket_, buffers,
                    [self = shared_from_this()](const error_code& error, size_t) { self->OnWritten(error); });
}

void HttpConnection::OnWritten(const error_code& error) {
  if (state_ == State::kClosed) return;
  if (error) {
    Log();
    Close();
    return;
  }
  out_.clear();
  if (response_.Streams() && !lastPiece_) {
    WritePiece();
    return;
  }
  Finish();
}

void HttpConnection::Finish() {
  Log();
  // Lets go of a stream and the body it kept, and of buffers only a large request needed.
  if (response_.Streams()) std::string().swap(piece_);
  response_.Clear();
  if (body_.capacity() > kKeepBodyCapacity) std::string().swap(body_);
  if (!keepAlive_) {
    Linger();
    return;
  }
  ReadRequest();
}

void HttpConnection::Linger() {
  state_ = State::kLingering;
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  SetDeadline(std::min(kLingerSeconds, worker_.Common().settings.timeoutSeconds));
  in_.clear();
  LingerRead();
}

void HttpConnection::LingerRead() {
  socket_.async_read_some(in_.prepare(kReadBytes), [self = shared_from_this()](const error_code& error, size_t) {
    if (self->state_ == State::kClosed) return;
    if (error) {
      self->Close();
      return;
    }
    self->LingerRead();
  });
}

void HttpConnection::Close() {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  error_code ignored;
  socket_.close(ignored);
}

void HttpConnection::Log() {
  long long micros = -1;
  if (timed_) micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun_).count();
  worker_.Common().log.Write(head_.method, path_, response_.Status(), parser_ ? parser_->BodyBytes() : 0, bytesOut_,
                             micros);
}

}  // namespace quorvel::host
