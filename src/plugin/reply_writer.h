// Writes the reply of one CS_Process call in a single pass straight into the caller's buffer.
// Belongs to one call.
#ifndef QUORVEL_PLUGIN_REPLY_WRITER_H_
#define QUORVEL_PLUGIN_REPLY_WRITER_H_

#include <string_view>

#include "base/json.h"
#include "plugin/fixed_buffer_stream.h"
#include "record/field_set.h"
#include "record/grouping_record.h"
#include "record/i_mode_processor.h"

namespace quorvel {

using JsonWriter = json::Writer<FixedBufferStream>;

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

  // Writes name and value when the field set holds the field in the form FieldTypes gives it;
  // nothing for an untyped name or an absent field.
  void WriteField(std::string_view name, const FieldSet& fieldSet);

  // "Errors":[...] when the field set has errors; partSection is the section of the part written
  // (errors of another section say which they belong to).
  void WriteErrors(const FieldSet& fieldSet, int32_t partSection);

  // The members of the reply object (the caller opens and closes it). mode is the mode that ran and
  // returned true, or nullptr, in which case no output fields are written.
  void WriteReplyMembers(const GroupingRecord& record, const IModeProcessor* mode, const ExtraItems& extras);

  JsonWriter& Json() { return writer_; }

 private:
  void WriteNames(const IModeProcessor::FieldNames& names, const FieldSet& fieldSet);
  void WriteExtras(const rapidjson::Value* items, const FieldSet& fieldSet);

  JsonWriter writer_;
};

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_REPLY_WRITER_H_
