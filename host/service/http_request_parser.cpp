#include "host/service/http_request_parser.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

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
  expectContinue = false;
  version = 11;
}

HttpRequestParser::HttpRequestParser(Head& head, std::string& body, uint64_t maxBody, uint32_t maxHead)
    : head_(head), body_(body) {
  head_.Clear();
  body_.clear();
  body_limit(maxBody);
  header_limit(maxHead);
}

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
  switch (name) {
    case http::field::content_type:
      head_.contentType.assign(value.data(), value.size());
      break;
    case http::field::origin:
      head_.origin.assign(value.data(), value.size());
      break;
    case http::field::expect:
      head_.expectContinue = boost::beast::iequals(value, "100-continue");
      break;
    default:
      break;
  }
}

void HttpRequestParser::on_header_impl(boost::beast::error_code&) {}

void HttpRequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::beast::error_code&) {
  // Within the limit, or the parser would have refused the head; but a length is only a promise,
  // so a large body grows as it arrives rather than all at once.
  if (length) body_.reserve(static_cast<size_t>(std::min<std::uint64_t>(*length, kReserveAtMost)));
}

std::size_t HttpRequestParser::on_body_impl(boost::beast::string_view piece, boost::beast::error_code&) {
  body_.append(piece.data(), piece.size());
  bodyBytes_ += piece.size();
  return piece.size();
}

void HttpRequestParser::on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::beast::error_code&) {}

std::size_t HttpRequestParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view piece,
                                                  boost::beast::error_code& ec) {
  return on_body_impl(piece, ec);
}

void HttpRequestParser::on_finish_impl(boost::beast::error_code&) {}

}  // namespace quorvel::host
