// Reading parsed JSON (the plug-in's replies and schema, requests): a member of an object, a text,
// and the one rule by which a reply value becomes the text of a cell, for the CSV output and the
// changes compare lists alike. Stateless; safe on any thread.
#ifndef QUORVEL_HOST_BASE_JSON_VALUE_H_
#define QUORVEL_HOST_BASE_JSON_VALUE_H_

#include <string>
#include <string_view>

#include "base/json.h"

namespace quorvel::host {

class JsonValue {
 public:
  // The member name of object, or nullptr when object is null, not an object or has no such member.
  static const rapidjson::Value* Member(const rapidjson::Value* object, std::string_view name);
  static const rapidjson::Value* Member(const rapidjson::Value& object, std::string_view name) {
    return Member(&object, name);
  }

  // The text of value, or empty when value is null or not a string.
  static std::string_view Text(const rapidjson::Value* value);
  // The text of object's member name, or empty.
  static std::string_view Text(const rapidjson::Value& object, std::string_view name) {
    return Text(Member(object, name));
  }

  // Appends value as one cell: a text as it is, a list of texts joined with ";", anything else as
  // compact JSON (true, false, an error object); nothing for a null value pointer (an absent field).
  static void AppendCell(std::string& out, const rapidjson::Value* value);

  static constexpr char kListSeparator = ';';
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BASE_JSON_VALUE_H_
