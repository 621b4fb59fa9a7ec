#include "host/service/http_request_parser.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <limits>

namespace quorvel::host {
namespace {
constexpr std::uint64_t kReserveAtMost = 64 * 1024;
}  // namespace

namespace http = boost::beast::http;

void HttpRequestParser::Head::Clear() {
  method.clear();
  target.clear();
  contentType.clear();
  origin.clear();
  host.clear();
  hosts = 0;
  expectContinue = false;
  otherCoding = false;
  version = 11;
}

HttpRequestParser::HttpRequestParser(Head& head, uint32_t maxHead) : head_(head) {
  head_.Clear();
  // The limit depends on what the body is for, known only once the head is read: it is kept here.
  // (Beast 1.74 compares a length with an empty limit as with one below every length.)
  body_limit(std::numeric_limits<std::uint64_t>::max());
  header_limit(maxHead);
}

void HttpRequestParser::KeepBody(std::string& body, uint64_t maxBody) {
  body_ = &body;
  body_->clear();
  maxBody_ = maxBody;
}

void HttpRequestParser::SplitLines(RequestLines& lines) { lines_ = &lines; }

void HttpRequestParser::DropBody(uint64_t maxBody) { maxBody_ = maxBody; }

void HttpRequestParser::on_request_impl(http::verb, boost::beast::string_view methodText,
                                        boost::beast::string_view target, int version, boost::beast::error_code&) {
  head_.method.assign(methodText.data(), methodText.size());
  head_.target.assign(target.data(), target.size());
  head_.version = version;
}

void HttpRequestParser::on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code& ec) {
  // A request parser never sees a status line; Beast asks for the override all the same.
  ec = http::error::bad_method;
}

void HttpRequestParser::on_field_impl(http::field name, boost::beast::string_view, boost::beast::string_view value,
                                      boost::beast::error_code&) {
  if (headDone_) return;
  switch (name) {
    case http::field::content_type:
      head_.contentType.assign(value.data(), value.size());
      break;
    case http::field::origin:
      head_.origin.assign(value.data(), value.size());
      break;
    case http::field::host:
      head_.host.assign(value.data(), value.size());
      ++head_.hosts;
      break;
    case http::field::expect:
      head_.expectContinue = boost::beast::iequals(value, "100-continue");
      break;
    case http::field::transfer_encoding:
      // Beast reads a body whose last coding is chunked as chunked, and the codings before it not
      // at all: such a body would be taken as the bytes of its coding.
      for (const auto& coding : http::token_list(value)) {
        if (!boost::beast::iequals(coding, "chunked")) head_.otherCoding = true;
      }
      break;
    default:
      break;
  }
}

void HttpRequestParser::on_header_impl(boost::beast::error_code&) { headDone_ = true; }

void HttpRequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::beast::error_code&) {
  // A length is only a promise, so a large body grows as it arrives rather than all at once.
  if (length && body_) body_->reserve(static_cast<size_t>(std::min<std::uint64_t>(*length, kReserveAtMost)));
}

std::size_t HttpRequestParser::on_body_impl(boost::beast::string_view piece, boost::beast::error_code& ec) {
  bodyBytes_ += piece.size();
  if (lines_) {
    lines_->Append(std::string_view(piece.data(), piece.size()));
  } else if (bodyBytes_ > maxBody_) {
    ec = http::error::body_limit;
    return 0;
  } else if (body_) {
    body_->append(piece.data(), piece.size());
  }
  return piece.size();
}

void HttpRequestParser::on_chunk_header_impl(std::uint64_t, boost::beast::string_view extensions,
                                             boost::beast::error_code& ec) {
  // Not kept, but not free either: a body of extensions must meet the same limit as any other.
  bodyBytes_ += extensions.size();
  if (!lines_ && bodyBytes_ > maxBody_) ec = http::error::body_limit;
}

std::size_t HttpRequestParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view piece,
                                                  boost::beast::error_code& ec) {
  return on_body_impl(piece, ec);
}

void HttpRequestParser::on_finish_impl(boost::beast::error_code&) {}

}  // namespace quorvel::host
