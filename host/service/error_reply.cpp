#include "host/service/error_reply.h"

#include "base/json.h"

#include <rapidjson/stringbuffer.h>

namespace quorvel::host {

std::string ErrorReply::Body(int status, std::string_view message) {
  json::StringBuffer buffer;
  json::Writer<json::StringBuffer> json(buffer);
  json.StartObject();
  json.Key("Error");
  json.String(message.data(), static_cast<rapidjson::SizeType>(message.size()));
  json.Key("Status");
  json.Int(status);
  json.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

const char* ErrorReply::DefaultMessage(int status) {
  switch (status) {
    case 400:
      return "the request could not be read as HTTP";
    case 404:
      return "no such resource";
    case 405:
      return "method not allowed here";
    case 408:
      return "the request was not received in time";
    case 413:
      return "the body is larger than the service accepts";
    case 414:
      return "the request target is too long";
    case 415:
      return "unsupported content type";
    case 421:
      return "this service does not answer to that host name";
    case 500:
      return "internal error";
    case 501:
      return "not implemented";
    case 503:
      return "the service is stopping";
    default:
      return "the request failed";
  }
}

}  // namespace quorvel::host
