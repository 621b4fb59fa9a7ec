#include "sqlite/input_fields.h"

#include <strings.h>

#include "base/json.h"

namespace quorvel::sqlite {

namespace {

std::string_view Text(const rapidjson::Value& object, const char* member) {
  auto found = object.FindMember(member);
  if (found == object.MemberEnd() || !found->value.IsString()) return {};
  return {found->value.GetString(), found->value.GetStringLength()};
}

}  // namespace

int ModeInputs::Find(std::string_view column) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& name = fields[i].name;
    if (name.size() == column.size() && strncasecmp(name.data(), column.data(), name.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

InputFields::InputFields(std::string_view schema) {
  json::Document document;
  document.Parse(schema.data(), schema.size());
  if (document.HasParseError() || !document.IsObject()) return;
  auto spellEpisode = document.FindMember("SpellEpisode");
  if (spellEpisode == document.MemberEnd() || !spellEpisode->value.IsObject()) return;
  auto modes = spellEpisode->value.FindMember("Modes");
  if (modes == spellEpisode->value.MemberEnd() || !modes->value.IsArray()) return;
  for (const auto& mode : modes->value.GetArray()) {
    if (!mode.IsObject()) continue;
    ModeInputs inputs;
    inputs.name = Text(mode, "Name");
    auto fields = mode.FindMember("InputEpisodeFields");
    if (fields != mode.MemberEnd() && fields->value.IsArray()) {
      for (const auto& field : fields->value.GetArray()) {
        if (!field.IsObject() || Text(field, "Name").empty()) continue;
        inputs.fields.push_back({std::string(Text(field, "Name")), Text(field, "Type") == "stringarray"});
      }
    }
    modes_.push_back(std::move(inputs));
  }
}

const ModeInputs* InputFields::Find(std::string_view method) const {
  for (const auto& mode : modes_) {
    if (mode.name == method) return &mode;
  }
  return nullptr;
}

}  // namespace quorvel::sqlite
