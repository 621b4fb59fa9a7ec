#include "host/plugin/explain_reply.h"

#include "base/json.h"

#include <rapidjson/stringbuffer.h>

namespace quorvel::host {

std::string ExplainReply::WithWhyNot(std::string_view request, const std::vector<std::string>& codes) {
  const size_t open = request.find_first_not_of(" \t\r\n");
  if (codes.empty() || open == std::string_view::npos || request[open] != '{') return std::string(request);
  json::StringBuffer member;
  json::Writer<json::StringBuffer> json(member);
  json.StartObject();
  json.Key("WhyNot");
  json.StartArray();
  for (const std::string& code : codes) json.String(code.data(), static_cast<rapidjson::SizeType>(code.size()));
  json.EndArray();
  json.EndObject();
  // {"WhyNot":[...]} without its braces, then a comma unless the request's object is empty.
  std::string_view inner(member.GetString() + 1, member.GetSize() - 2);
  const size_t next = request.find_first_not_of(" \t\r\n", open + 1);
  const bool empty = next != std::string_view::npos && request[next] == '}';
  std::string result(request.substr(0, open + 1));
  result.append(inner);
  if (!empty) result.push_back(',');
  result.append(request.substr(open + 1));
  return result;
}

bool ExplainReply::Split(std::string_view explanation, std::string& reply, std::string_view& trace) {
  // The reply's strings hold no unescaped quote, so the first `,"Trace":` outside the trace is the
  // member itself; no field of a reply is named "Trace".
  constexpr std::string_view kAlone = "{\"Trace\":";
  constexpr std::string_view kMember = ",\"Trace\":";
  size_t start = 0;
  size_t value = 0;
  if (explanation.substr(0, kAlone.size()) == kAlone) {
    start = 1;
    value = kAlone.size();
  } else {
    start = explanation.find(kMember);
    if (start == std::string_view::npos) return false;
    value = start + kMember.size();
  }
  if (explanation.size() < value + 1 || explanation.back() != '}') return false;
  reply.assign(explanation.substr(0, start));
  reply.push_back('}');
  trace = explanation.substr(value, explanation.size() - 1 - value);
  return true;
}

std::string ExplainReply::UnsentTrace(std::string_view why) {
  json::StringBuffer buffer;
  json::Writer<json::StringBuffer> json(buffer);
  json.StartObject();
  json.Key("Request");
  json.String(why.data(), static_cast<rapidjson::SizeType>(why.size()));
  json.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace quorvel::host
