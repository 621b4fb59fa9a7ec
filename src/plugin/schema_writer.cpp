#include "plugin/schema_writer.h"

#include "fields/field_registry.h"

namespace quorvel {
namespace {

constexpr const char* kModeOrder[] = {"APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"};

std::string_view TypeName(std::string_view field) {
  switch (FieldRegistry::TypeOf(field)) {
    case kFieldSingle:
      return "string";
    case kFieldList:
      return "stringarray";
    default:
      return "default";
  }
}

}  // namespace

void SchemaWriter::Write(const std::map<std::string, IModeProcessor*, std::less<>>& modes) {
  JsonWriter& json = writer_.Json();
  json.StartObject();
  writer_.WriteKey("SchemaHeader");
  json.StartObject();
  writer_.WriteKey("Format");
  writer_.WriteText("SpellEpisode");
  writer_.WriteKey("Version");
  writer_.WriteText("1.4");
  json.EndObject();
  writer_.WriteKey("SpellEpisode");
  json.StartObject();
  writer_.WriteKey("Modes");
  json.StartArray();
  for (const char* name : kModeOrder) {
    auto it = modes.find(std::string_view(name));
    if (it != modes.end() && it->second) WriteMode(*it->second);
  }
  json.EndArray();
  json.EndObject();
  json.EndObject();
}

void SchemaWriter::WriteMode(const IModeProcessor& mode) {
  JsonWriter& json = writer_.Json();
  const char* name = mode.GetName();
  json.StartObject();
  writer_.WriteKey("Name");
  writer_.WriteText(name);
  writer_.WriteKey("Description");
  writer_.WriteText(mode.GetDescription());
  writer_.WriteKey("MaxEpisodes");
  json.Int(mode.GetMaxEpisodes());
  writer_.WriteKey("HideSpellOutput");
  json.Bool(mode.GetHideSpellOutput());

  // Only "Id" is published as a spell input, whatever the mode lists.
  writer_.WriteKey("InputSpellFields");
  json.StartArray();
  WriteFieldObject("Id", "string", name);
  json.EndArray();

  writer_.WriteKey("InputEpisodeFields");
  json.StartArray();
  json.StartObject();
  writer_.WriteKey("Name");
  writer_.WriteText("Id");
  writer_.WriteKey("Type");
  writer_.WriteText("string");
  writer_.WriteKey("required");
  writer_.WriteText("true");
  for (const FieldAttribute& attribute : FieldRegistry::EpisodeIdAttributes(name)) {
    writer_.WriteKey(attribute.name);
    writer_.WriteText(attribute.value);
  }
  json.EndObject();
  WriteNamedFields(mode.GetInputEpisodeFields(), name);
  json.EndArray();

  writer_.WriteKey("OutputSpellFields");
  json.StartArray();
  WriteFixed("Id", "string");
  WriteFixed("Errors", "errorarray");
  WriteNamedFields(mode.GetOutputSpellFields(), nullptr);
  json.EndArray();

  writer_.WriteKey("OutputEpisodeFields");
  json.StartArray();
  WriteFixed("Id", "string");
  WriteFixed("Errors", "errorarray");
  WriteNamedFields(mode.GetOutputEpisodeFields(), nullptr);
  json.EndArray();
  json.EndObject();
}

void SchemaWriter::WriteFieldObject(std::string_view name, std::string_view type, const char* attributeMode) {
  JsonWriter& json = writer_.Json();
  json.StartObject();
  writer_.WriteKey("Name");
  writer_.WriteText(name);
  writer_.WriteKey("Type");
  writer_.WriteText(type);
  if (attributeMode) {
    for (const FieldAttribute& attribute : FieldRegistry::Attributes(attributeMode, name)) {
      writer_.WriteKey(attribute.name);
      writer_.WriteText(attribute.value);
    }
  }
  json.EndObject();
}

void SchemaWriter::WriteFixed(std::string_view name, std::string_view type) { WriteFieldObject(name, type, nullptr); }

void SchemaWriter::WriteNamedFields(const IModeProcessor::FieldNames& names, const char* attributeMode) {
  for (const std::string& field : names) WriteFieldObject(field, TypeName(field), attributeMode);
}

}  // namespace quorvel
