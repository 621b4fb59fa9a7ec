// Reads one HTTP/1.x request from the bytes a connection receives, on Boost.Beast's parser: the
// request line, the headers the service looks at (kept in reused strings), and the body, sized or
// chunked. Where the body goes is chosen once the head is read: kept whole within a limit, split
// into lines as it arrives, or dropped. Chunk extensions count as body bytes; trailers are read
// (within what the connection holds) and passed over, so that none can change what the head said.
// One parser per request; belongs to one connection.
#ifndef QUORVEL_HOST_SERVICE_HTTP_REQUEST_PARSER_H_
#define QUORVEL_HOST_SERVICE_HTTP_REQUEST_PARSER_H_

#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>
#include <string>

#include "host/service/request_lines.h"

namespace quorvel::host {

class HttpRequestParser : public boost::beast::http::basic_parser<true> {
 public:
  // The request's head as read so far; the connection keeps one and reuses its strings.
  struct Head {
    std::string method;
    std::string target;
    std::string contentType;
    std::string origin;
    std::string host;
    int hosts = 0;  // Host headers seen
    bool expectContinue = false;
    // A Transfer-Encoding with a coding other than chunked (gzip, chunked): a body the service
    // cannot read.
    bool otherCoding = false;
    int version = 11;

    void Clear();
  };

  // Clears head and fills it as the request is read; the body is dropped until told otherwise.
  HttpRequestParser(Head& head, uint32_t maxHead);

  // Once the head is read, before any of the body is taken: the body is appended to body (cleared
  // first), and fails with body_limit once it passes maxBody bytes.
  void KeepBody(std::string& body, uint64_t maxBody);
  // The body is handed to lines as it arrives, without a limit on the whole.
  void SplitLines(RequestLines& lines);
  // The body is dropped, and fails with body_limit once it passes maxBody bytes.
  void DropBody(uint64_t maxBody);

  // Body bytes taken so far, chunk extensions included.
  uint64_t BodyBytes() const { return bodyBytes_; }

 private:
  void on_request_impl(boost::beast::http::verb method, boost::beast::string_view methodText,
                       boost::beast::string_view target, int version, boost::beast::error_code& ec) override;
  void on_response_impl(int status, boost::beast::string_view reason, int version,
                        boost::beast::error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view nameText,
                     boost::beast::string_view value, boost::beast::error_code& ec) override;
  void on_header_impl(boost::beast::error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) override;
  std::size_t on_body_impl(boost::beast::string_view piece, boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view extensions,
                            boost::beast::error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, boost::beast::string_view piece,
                                 boost::beast::error_code& ec) override;
  void on_finish_impl(boost::beast::error_code& ec) override;

  Head& head_;
  std::string* body_ = nullptr;
  RequestLines* lines_ = nullptr;
  uint64_t maxBody_ = UINT64_MAX;
  uint64_t bodyBytes_ = 0;
  bool headDone_ = false;  // fields from now on are trailers
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_HTTP_REQUEST_PARSER_H_
