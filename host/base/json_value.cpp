#include "host/base/json_value.h"

#include <algorithm>

#include <rapidjson/stringbuffer.h>

namespace quorvel::host {

const rapidjson::Value* JsonValue::Member(const rapidjson::Value* object, std::string_view name) {
  if (!object || !object->IsObject()) return nullptr;
  auto it = object->FindMember(rapidjson::StringRef(name.data(), name.size()));
  return it == object->MemberEnd() ? nullptr : &it->value;
}

std::string_view JsonValue::Text(const rapidjson::Value* value) {
  if (!value || !value->IsString()) return {};
  return {value->GetString(), value->GetStringLength()};
}

void JsonValue::AppendCell(std::string& out, const rapidjson::Value* value) {
  if (!value) return;
  if (value->IsString()) {
    out.append(value->GetString(), value->GetStringLength());
    return;
  }
  if (value->IsArray() && std::all_of(value->Begin(), value->End(), [](const auto& v) { return v.IsString(); })) {
    bool first = true;
    for (const auto& element : value->GetArray()) {
      if (!first) out.push_back(kListSeparator);
      first = false;
      out.append(element.GetString(), element.GetStringLength());
    }
    return;
  }
  json::StringBuffer buffer;
  json::Writer<json::StringBuffer> writer(buffer);
  value->Accept(writer);
  out.append(buffer.GetString(), buffer.GetSize());
}

}  // namespace quorvel::host
