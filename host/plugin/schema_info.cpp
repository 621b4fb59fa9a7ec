#include "host/plugin/schema_info.h"

#include "base/json.h"
#include "host/base/json_value.h"

namespace quorvel::host {
namespace {

bool IsFixedOutput(std::string_view name) { return name == "Id" || name == "Errors"; }

const rapidjson::Value* Array(const rapidjson::Value& object, const char* member) {
  const rapidjson::Value* value = JsonValue::Member(object, member);
  return value && value->IsArray() ? value : nullptr;
}

std::vector<OutputField> Outputs(const rapidjson::Value& mode, const char* member) {
  std::vector<OutputField> fields;
  if (const rapidjson::Value* list = Array(mode, member)) {
    for (const auto& field : list->GetArray()) {
      if (!field.IsObject()) continue;
      std::string_view name = JsonValue::Text(field, "Name");
      if (name.empty() || IsFixedOutput(name)) continue;
      fields.push_back({std::string(name), JsonValue::Text(field, "Type") == "stringarray"});
    }
  }
  return fields;
}

}  // namespace

bool SchemaInfo::Parse(std::string_view text, std::string& error) {
  modes_.clear();
  json::Document document;
  document.Parse(text.data(), text.size());
  const rapidjson::Value* modes = nullptr;
  if (!document.HasParseError() && document.IsObject()) {
    if (const rapidjson::Value* spellEpisode = JsonValue::Member(document, "SpellEpisode")) {
      modes = Array(*spellEpisode, "Modes");
    }
  }
  if (!modes) {
    error = "the plug-in's schema document has no \"SpellEpisode\" \"Modes\" array";
    return false;
  }
  for (const auto& mode : modes->GetArray()) {
    if (!mode.IsObject() || JsonValue::Text(mode, "Name").empty()) continue;
    ModeFields fields;
    fields.name = std::string(JsonValue::Text(mode, "Name"));
    if (const rapidjson::Value* max = JsonValue::Member(mode, "MaxEpisodes"); max && max->IsInt64()) {
      fields.maxEpisodes = max->GetInt64();
    }
    for (const char* member : {"InputSpellFields", "InputEpisodeFields"}) {
      const rapidjson::Value* inputs = Array(mode, member);
      if (!inputs) continue;
      for (const auto& field : inputs->GetArray()) {
        if (!field.IsObject() || JsonValue::Text(field, "Name").empty()) continue;
        fields.inputFields.emplace(JsonValue::Text(field, "Name"));
        if (std::string_view(member) == "InputEpisodeFields" && JsonValue::Text(field, "Type") == "stringarray") {
          fields.inputLists.emplace(JsonValue::Text(field, "Name"));
        }
        if (JsonValue::Text(field, "date") == "true" || JsonValue::Text(field, "form") == "YYYYMMDD") {
          fields.inputDates.emplace(JsonValue::Text(field, "Name"));
        }
      }
    }
    fields.spellOutputs = Outputs(mode, "OutputSpellFields");
    fields.episodeOutputs = Outputs(mode, "OutputEpisodeFields");
    modes_.push_back(std::move(fields));
  }
  return true;
}

const ModeFields* SchemaInfo::Find(std::string_view mode) const {
  for (const ModeFields& fields : modes_) {
    if (fields.name == mode) return &fields;
  }
  return nullptr;
}

}  // namespace quorvel::host
