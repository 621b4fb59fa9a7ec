#include "host/intake/request_text.h"

#include <cstdio>
#include <cstring>

#include "base/utf8_text.h"
#include "host/base/json_value.h"

#include <rapidjson/error/en.h>

namespace quorvel::host {
namespace {

constexpr std::string_view kEscapedNul = "\\u0000";

}  // namespace

size_t RequestText::FindNul(std::string_view text) {
  // An empty view may have no bytes behind it at all, which memchr must not be given.
  if (text.empty()) return std::string_view::npos;
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    return static_cast<size_t>(static_cast<const char*>(nul) - text.data());
  }
  // Requests seldom hold a backslash: each is found by memchr, and the escape after it skipped
  // whole, so an escaped backslash before "u0000" is told from an escape.
  for (size_t at = 0; at < text.size();) {
    const void* found = std::memchr(text.data() + at, '\\', text.size() - at);
    if (!found) break;
    at = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    if (text.substr(at, kEscapedNul.size()) == kEscapedNul) return at;
    at += 2;
  }
  return std::string_view::npos;
}

std::string RequestText::Refusal(std::string_view text, size_t maxBytes) {
  if (text.size() > maxBytes) {
    return "too long: the request is " + std::to_string(text.size()) + " bytes, more than the " +
           std::to_string(maxBytes) + " a request may be";
  }
  if (text.empty()) return {};
  // A raw NUL first: escapes are looked for in the text the plug-in would read.
  const void* raw = std::memchr(text.data(), '\0', text.size());
  const size_t invalid = raw ? std::string_view::npos : Utf8Text::FindInvalid(text);
  const size_t nul = raw ? static_cast<size_t>(static_cast<const char*>(raw) - text.data())
                         : (invalid == std::string_view::npos ? FindNul(text) : std::string_view::npos);
  if (nul != std::string_view::npos) {
    return "the request holds a NUL character at byte offset " + std::to_string(nul) +
           ", where the plug-in would cut its text short";
  }
  if (invalid != std::string_view::npos) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[invalid]));
    return "not UTF-8: the byte " + std::string(byte) + " at byte offset " + std::to_string(invalid) +
           " begins no UTF-8 character";
  }
  return {};
}

std::string RequestText::NotJson(rapidjson::ParseErrorCode error, size_t offset) {
  return std::string("not JSON: ") + rapidjson::GetParseError_En(error) + " (at character " +
         std::to_string(offset + 1) + ")";
}

std::string RequestText::Unread(std::string_view text) {
  // The checks and words of the plug-in's own reading, in its order.
  const rapidjson::Value* root = document_.Parse(text, ReplyDocument::Source::kOutside);
  if (!root) {
    if (document_.Error() == rapidjson::kParseErrorNone) return "not a grouping request: the text is not a JSON object";
    return NotJson(document_.Error(), document_.ErrorOffset());
  }
  const rapidjson::Value* group = JsonValue::Member(*root, "Group");
  if (!group || !group->IsString()) return "not a grouping request: no \"Group\" text naming the grouping method";
  const rapidjson::Value* spell = JsonValue::Member(*root, "Spell");
  if (!spell || !spell->IsObject()) return "not a grouping request: no \"Spell\" object";
  for (const auto& member : spell->GetObject()) {
    if (std::string_view(member.name.GetString(), member.name.GetStringLength()).substr(0, 8) != "Episodes") continue;
    if (!member.value.IsArray()) {
      return "not a grouping request: a \"Spell\" member named \"Episodes...\" is not an array of episodes";
    }
    for (const auto& episode : member.value.GetArray()) {
      if (!episode.IsObject()) return "not a grouping request: an episode is not an object";
    }
  }
  // Nothing the plug-in's reading refuses: a plug-in that reads otherwise.
  return "the plug-in could not read this request";
}

}  // namespace quorvel::host
