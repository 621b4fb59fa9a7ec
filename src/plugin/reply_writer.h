// Writes the reply of one CS_Process call in a single pass straight into the caller's buffer.
// Belongs to one call.
#ifndef QUORVEL_PLUGIN_REPLY_WRITER_H_
#define QUORVEL_PLUGIN_REPLY_WRITER_H_

#include <span>
#include <string_view>

#include "plugin/json_writer.h"
#include "record/field_set.h"
#include "record/grouping_record.h"
#include "record/i_mode_processor.h"

namespace quorvel {

// The request's "ExtraSpellItems" and "ExtraEpisodeItems" arrays, or nullptr when absent.
struct ExtraItems {
  const rapidjson::Value* spell = nullptr;
  const rapidjson::Value* episode = nullptr;
};

class ReplyWriter {
 public:
  explicit ReplyWriter(FixedBufferStream& stream) : writer_(stream) {}

  // A text from the request or a field set: it ends at its first NUL.
  void WriteText(std::string_view text);
  void WriteKey(std::string_view key);
  // A field name of the registry, which holds no NUL.
  void WriteRegisteredKey(std::string_view key) {
    writer_.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
  }

  // Writes name and value when the field set holds the field in the form the registry types it;
  // nothing for an untyped field or an absent one.
  void WriteField(FieldId field, const FieldSet& fieldSet);
  // The same for a name from the request: nothing for a name the registry does not know.
  void WriteField(std::string_view name, const FieldSet& fieldSet);

  // "Errors":[...] when the field set has errors; partSection is the section of the part written
  // (errors of another section say which they belong to).
  void WriteErrors(const FieldSet& fieldSet, int32_t partSection);

  // The members of the reply object (the caller opens and closes it). mode is the mode that ran and
  // returned true, or nullptr, in which case no output fields are written.
  void WriteReplyMembers(const GroupingRecord& record, const IModeProcessor* mode, const ExtraItems& extras);

  JsonWriter& Json() { return writer_; }

 private:
  void WriteFields(std::span<const FieldId> fields, const FieldSet& fieldSet);
  void WriteExtras(const rapidjson::Value* items, const FieldSet& fieldSet);

  JsonWriter writer_;
};

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_REPLY_WRITER_H_
