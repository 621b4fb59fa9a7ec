// Writes the schema document (every registered mode, its limits and its field lists with types and
// input hints) in one pass into a caller's buffer. Belongs to one call.
#ifndef QUORVEL_PLUGIN_SCHEMA_WRITER_H_
#define QUORVEL_PLUGIN_SCHEMA_WRITER_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "plugin/reply_writer.h"
#include "record/i_mode_processor.h"

namespace quorvel {

class SchemaWriter {
 public:
  explicit SchemaWriter(FixedBufferStream& stream) : writer_(stream) {}

  // Modes are written in the fixed publishing order; names absent from modes are left out.
  void Write(const std::map<std::string, IModeProcessor*, std::less<>>& modes);

 private:
  void WriteMode(const IModeProcessor& mode);
  // {"Name":name,"Type":type} plus, for input fields, the attributes published for mode.
  void WriteFieldObject(std::string_view name, std::string_view type, const char* attributeMode);
  void WriteFixed(std::string_view name, std::string_view type);
  void WriteNamedFields(const IModeProcessor::FieldNames& names, const char* attributeMode);

  ReplyWriter writer_;
};

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_SCHEMA_WRITER_H_
