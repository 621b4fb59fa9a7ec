#include "host/service/http_response.h"

#include <utility>

#include "host/service/error_reply.h"

namespace quorvel::host {

void HttpResponse::Send(int status, std::string_view contentType, std::string_view body) {
  ownBody_.assign(body);
  SendStatic(status, contentType, ownBody_);
}

void HttpResponse::SendStatic(int status, std::string_view contentType, std::string_view body,
                              std::shared_ptr<const void> keep) {
  status_ = status;
  contentType_.assign(contentType);
  body_ = body;
  keep_ = std::move(keep);
  then_ = nullptr;
  lines_ = nullptr;
}

void HttpResponse::SendError(int status, std::string_view message) {
  Send(status, "application/json", ErrorReply::Body(status, message));
}

void HttpResponse::SendEmpty(int status) { SendStatic(status, {}, {}); }

void HttpResponse::AwaitBody(BodyHandler then) {
  SendStatic(200, {}, {});
  then_ = std::move(then);
}

void HttpResponse::StreamLines(int status, std::string_view contentType, LineHandler next) {
  SendStatic(status, contentType, {});
  lines_ = std::move(next);
}

HttpResponse::BodyHandler HttpResponse::TakeBodyHandler() {
  BodyHandler then = std::move(then_);
  then_ = nullptr;
  return then;
}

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
  keep_ = nullptr;
  headers_.clear();
  then_ = nullptr;
  lines_ = nullptr;
  closeAfter_ = false;
}

}  // namespace quorvel::host
