// Column maps as the aggregate quorvel_spell takes them, in their TOML text, read by the command's
// own reader and checked against the prepared plug-in's schema. A map is read once per thread and
// preparation, not per row or group: the last few texts are kept, per thread, so nothing is locked.
#ifndef QUORVEL_SQLITE_COLUMN_MAPS_H_
#define QUORVEL_SQLITE_COLUMN_MAPS_H_

#include <memory>
#include <string>
#include <string_view>

#include "host/intake/column_map.h"
#include "host/plugin/schema_info.h"
#include "sqlite/input_fields.h"

namespace quorvel::sqlite {

// A map read from its text, with the schema it was checked against. Read-only; safe to share.
struct ParsedMap {
  std::string text;
  host::ColumnMap map;
  std::shared_ptr<const host::SchemaInfo> schema;
};

class ColumnMaps {
 public:
  // The map of text under the schema of the plug-in's preparation whose fields are preparation.
  // Null with error set ("quorvel_spell: map line 3: ...") when the text is no column map or does
  // not fit the schema.
  static std::shared_ptr<const ParsedMap> Get(std::string_view text,
                                              const std::shared_ptr<const InputFields>& preparation,
                                              std::string& error);
};

}  // namespace quorvel::sqlite

#endif  // QUORVEL_SQLITE_COLUMN_MAPS_H_
