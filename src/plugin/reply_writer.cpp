#include "plugin/reply_writer.h"

namespace quorvel {
namespace {

std::string_view UpToNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

}  // namespace

void ReplyWriter::WriteText(std::string_view text) {
  text = UpToNul(text);
  writer_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void ReplyWriter::WriteKey(std::string_view key) {
  key = UpToNul(key);
  writer_.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

void ReplyWriter::WriteField(FieldId field, const FieldSet& fieldSet) {
  switch (FieldRegistry::Type(field)) {
    case kFieldSingle:
      if (const Text* value = fieldSet.FindField(field)) {
        WriteRegisteredKey(FieldRegistry::Name(field));
        WriteText(*value);
      }
      break;
    case kFieldList:
      if (const FieldSet::List* list = fieldSet.FindListField(field)) {
        WriteRegisteredKey(FieldRegistry::Name(field));
        writer_.StartArray();
        for (const Text& element : *list) WriteText(element);
        writer_.EndArray();
      }
      break;
    default:
      break;
  }
}

void ReplyWriter::WriteField(std::string_view name, const FieldSet& fieldSet) {
  if (const std::optional<FieldId> field = FieldRegistry::Find(UpToNul(name))) WriteField(*field, fieldSet);
}

void ReplyWriter::WriteErrors(const FieldSet& fieldSet, int32_t partSection) {
  if (fieldSet.errors.empty()) return;
  std::string_view partName = SectionNames[partSection];
  WriteKey("Errors");
  writer_.StartArray();
  for (const GroupingError& error : fieldSet.errors) {
    bool freeText = error.messageCode == kMsgFreeText;
    writer_.StartObject();
    WriteKey("Field");
    WriteText(error.field);
    WriteKey("Message");
    WriteText(MessageText(error));
    WriteKey("Value");
    WriteText(freeText ? std::string_view() : error.value);
    WriteKey("Index");
    WriteText(freeText ? std::string_view() : error.index);
    std::string_view section = SectionText(error);
    if (!section.empty() && section != partName) {
      WriteKey("Section");
      WriteText(section);
    }
    writer_.EndObject();
  }
  writer_.EndArray();
}

void ReplyWriter::WriteFields(std::span<const FieldId> fields, const FieldSet& fieldSet) {
  for (FieldId field : fields) WriteField(field, fieldSet);
}

void ReplyWriter::WriteExtras(const rapidjson::Value* items, const FieldSet& fieldSet) {
  if (!items) return;
  for (const rapidjson::Value& item : items->GetArray()) {
    if (item.IsString()) WriteField(std::string_view(item.GetString()), fieldSet);
  }
}

void ReplyWriter::WriteReplyMembers(const GroupingRecord& record, const IModeProcessor* mode,
                                    const ExtraItems& extras) {
  WriteKey("Success");
  writer_.Bool(record.spell.valid);
  WriteErrors(record.spell, kSectionSpell);
  if (mode) {
    WriteField(FieldName("Id").Id(), record.spell);
    WriteFields(mode->GetOutputSpellFieldIds(), record.SpellOutput());
    WriteExtras(extras.spell, record.SpellOutput());
  }
  WriteKey("Episodes");
  writer_.StartArray();
  for (const FieldSet& episode : record.episodes) {
    writer_.StartObject();
    WriteField(FieldName("Id").Id(), episode);
    WriteKey("Success");
    writer_.Bool(episode.valid);
    WriteErrors(episode, kSectionEpisode);
    if (mode) {
      WriteFields(mode->GetOutputEpisodeFieldIds(), episode);
      WriteExtras(extras.episode, episode);
    }
    writer_.EndObject();
  }
  writer_.EndArray();
}

}  // namespace quorvel
