// A starting column map for an extract, from its header row and first rows: columns matched to the
// plug-in's fields by the usual spellings of extracts (PROVSPNO for SpellId, STARTAGE for Age, ...),
// wide code columns (DIAG_01, DIAG_02, ...) recognised as a list field's pattern, the date form of
// date fields read off their first values, and the method guessed when no column names it. The
// text is a map to check, edit and keep: every guess says it is one. Stateless.
#ifndef QUORVEL_HOST_INTAKE_MAP_SUGGESTION_H_
#define QUORVEL_HOST_INTAKE_MAP_SUGGESTION_H_

#include <string>
#include <vector>

#include "host/plugin/schema_info.h"

namespace quorvel::host {

class MapSuggestion {
 public:
  // The map's TOML text for an extract of header's columns whose first rows are rows. method: the
  // grouping method of every row when the user named one, or empty; name: how the text's first
  // comment names the extract.
  static std::string Write(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                           const SchemaInfo& schema, const std::string& method, const std::string& name);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_MAP_SUGGESTION_H_
