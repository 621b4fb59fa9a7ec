// Reads one HTTP/1.x request from the bytes a connection receives, on Boost.Beast's parser: the
// request line, the headers the service looks at (kept in reused strings), and the body, whether
// sized or chunked, appended to the connection's body buffer within the size limit. A body
// declared larger than the limit fails as soon as the head is read, before any of it is taken;
// a chunked one fails once it passes the limit. One parser per request; belongs to one connection.
#ifndef QUORVEL_HOST_SERVICE_HTTP_REQUEST_PARSER_H_
#define QUORVEL_HOST_SERVICE_HTTP_REQUEST_PARSER_H_

#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>
#include <string>

namespace quorvel::host {

class HttpRequestParser : public boost::beast::http::basic_parser<true> {
 public:
  // The request's head as read so far; the connection keeps one and reuses its strings.
  struct Head {
    std::string method;
    std::string target;
    std::string contentType;
    std::string origin;
    bool expectContinue = false;
    int version = 11;

    void Clear();
  };

  // Clears head and body and fills them as the request is read.
  HttpRequestParser(Head& head, std::string& body, uint64_t maxBody, uint32_t maxHead);

  // Body bytes taken so far.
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
  std::string& body_;
  uint64_t bodyBytes_ = 0;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_HTTP_REQUEST_PARSER_H_
