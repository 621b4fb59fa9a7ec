// The columns of a row of named values (a database row as JSON) under a column map: which column
// holds the spell's identifier and which the method, and, for one method, which of its input fields
// come from which columns and in which date form. Names are matched ignoring ASCII case, as SQL
// folds unquoted names; otherwise the map means what it means to the command: a column it names
// that the row lacks is an error, SpellId and Group are never fields, and a column named as a field
// the map takes from other columns is not sent. Made once per set of column names; read-only
// after, safe to share.
#ifndef QUORVEL_HOST_INTAKE_MAPPED_COLUMNS_H_
#define QUORVEL_HOST_INTAKE_MAPPED_COLUMNS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/intake/column_map.h"
#include "host/intake/date_form.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {

class MappedColumns {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  struct Field {
    std::string name;             // as the schema writes it
    bool list = false;            // the method takes a list
    std::vector<size_t> columns;  // of the row: one, or a wide field's in their order
    bool wide = false;            // each column holds codes of the list
    std::optional<DateForm> date;
    uint64_t mapLine = 0;   // the map's line that gives it, or 0 for a column named as the field
    uint64_t dateLine = 0;  // the map's line that gives its date form
  };

  // Lays out columns (the row's names) under map: the spell and method columns and the columns
  // of every field the map gives. False with problem set when a column the map names is missing
  // or named twice, ignoring case.
  bool Make(const ColumnMap& map, const std::vector<std::string_view>& columns, std::string& problem);
  // The fields a row of mode sends (mode null: a method the schema lacks, which gets none). False
  // with problem set when two columns name one field.
  bool Bind(const ModeFields* mode, std::string& problem);

  size_t spellId = kNone;
  size_t group = kNone;
  std::vector<Field> fields;  // after Bind

 private:
  struct Source {
    const ColumnMap::Field* field;
    std::vector<size_t> columns;
  };
  const ColumnMap* map_ = nullptr;
  std::vector<std::string> names_;   // the row's, as given
  std::vector<std::string> folded_;  // in lower case
  std::vector<char> taken_;          // per column: the map's spell, method or a field's source
  std::vector<Source> sources_;      // of the map's fields other than SpellId and Group
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_MAPPED_COLUMNS_H_
