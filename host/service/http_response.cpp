#include "host/service/http_response.h"

#include "host/service/error_reply.h"

namespace quorvel::host {

void HttpResponse::Send(int status, std::string_view contentType, std::string_view body) {
  ownBody_.assign(body);
  SendStatic(status, contentType, ownBody_);
}

void HttpResponse::SendStatic(int status, std::string_view contentType, std::string_view body) {
  status_ = status;
  contentType_.assign(contentType);
  body_ = body;
  stream_ = nullptr;
}

void HttpResponse::SendError(int status, std::string_view message) {
  Send(status, "application/json", ErrorReply::Body(status, message));
}

void HttpResponse::SendStream(int status, std::string_view contentType, Producer next) {
  SendStatic(status, contentType, {});
  stream_ = std::move(next);
}

void HttpResponse::SendEmpty(int status) { SendStatic(status, {}, {}); }

void HttpResponse::AddHeader(std::string_view name, std::string_view value) {
  headers_.append(name);
  headers_.append(": ");
  headers_.append(value);
  headers_.append("\r\n");
}

void HttpResponse::Clear() {
  status_ = 200;
  contentType_.clear();
  ownBody_.clear();
  body_ = {};
  headers_.clear();
  stream_ = nullptr;
  closeAfter_ = false;
}

}  // namespace quorvel::host
