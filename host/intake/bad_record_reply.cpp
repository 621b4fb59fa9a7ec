#include "host/intake/bad_record_reply.h"

#include "base/json.h"
#include "base/utf8_text.h"

namespace quorvel::host {

void BadRecordReply::Append(std::string& out, std::string_view message, std::string_view where) {
  json::StringBuffer buffer;
  json::Writer<json::StringBuffer> json(buffer);
  // A file name need not be UTF-8; the reply must be.
  auto text = [&](std::string_view s) {
    if (!Utf8Text::IsValid(s)) {
      const std::string repaired = Utf8Text::Repaired(s);
      json.String(repaired.data(), static_cast<rapidjson::SizeType>(repaired.size()));
      return;
    }
    json.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  };
  json.StartObject();
  text("Success");
  json.Bool(false);
  text("Errors");
  json.StartArray();
  json.StartObject();
  text("Field");
  text("Input");
  text("Message");
  text(message);
  text("Value");
  text(where);
  text("Index");
  text("");
  json.EndObject();
  json.EndArray();
  text("Episodes");
  json.StartArray();
  json.EndArray();
  json.EndObject();
  out.append(buffer.GetString(), buffer.GetSize());
  out.push_back('\n');
}

}  // namespace quorvel::host
