// The columns of one CSV input, from its header row and the column map: which column is the
// spell's identifier, which the method and which the episode "Id"; the fields a row can send, each
// from its column (or its wide columns) and in its date form; per method, which of them are sent
// (its input fields, and nothing else: a column named like an output field is kept, never sent);
// and where the output's kept columns are. Made and bound by the reading thread before the run,
// read-only after; the workers share it.
#ifndef QUORVEL_HOST_INTAKE_CSV_LAYOUT_H_
#define QUORVEL_HOST_INTAKE_CSV_LAYOUT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/intake/column_map.h"
#include "host/intake/date_form.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {

class CsvLayout {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // A field a row may send and the columns its value comes from.
  struct Field {
    std::string name;
    std::vector<size_t> columns;   // one, or the wide columns of a list in their order
    bool wide = false;             // each column holds codes of the list (an empty one none)
    std::optional<DateForm> date;  // the form of its dates when the map gives one
    uint64_t mapLine = 0;          // the map's line that gives it, or 0 for a column named as the field
  };
  struct Sent {
    size_t field;  // into fields
    bool list;     // the method types it as a list
  };

  // The layout of header's columns under map (nullptr: none). method: the grouping method of
  // every row named on the command line, or empty. Null, with problem set, when the input cannot
  // be grouped: no spell column, no method column (and no method), a column named twice, a
  // column the map names missing.
  static std::unique_ptr<CsvLayout> Make(std::vector<std::string> header, const ColumnMap* map,
                                         const std::string& method, std::string& problem);

  // Decides, for each method of schema, the fields a row of that method sends. Before it, a row
  // sends every field, as a text.
  void Bind(const SchemaInfo& schema);
  // The fields a spell of method sends; of a method the schema lacks, every input field of any.
  const std::vector<Sent>& SentFor(std::string_view method) const;

  // Messages about columns that are not sent, once the layout is bound, each "the column ... is
  // ...": columns that are no input field of mode (of any method when mode is null), those named
  // like output fields, and those the map takes the field of from another column. kept: such a
  // column is kept in the output.
  std::vector<std::string> UnsentColumns(const SchemaInfo& schema, const ModeFields* mode,
                                         const std::vector<char>& kept) const;
  // The columns no method takes as an input field (for --strict), by name.
  std::vector<std::string> UnknownColumns(const SchemaInfo& schema, const ModeFields* mode) const;

  std::vector<std::string> columns;
  size_t spellId = kNone;
  size_t group = kNone;  // kNone when method names the method of every row
  size_t id = kNone;     // the episode "Id", echoed in the output and the episode order of a sort
  std::string method;    // the method of every row (the command line's, else the map's), or empty
  std::vector<Field> fields;
  std::vector<char> sentColumns;  // per column: some method sends it (a NUL there would cut its text)
  // The fields with a date form, each of their columns: what a row's check looks through.
  struct DateColumn {
    size_t column;
    size_t field;  // into fields
  };
  std::vector<DateColumn> dateColumns;
  // Per kept output column, this input's column for it, or kNone (its cells are then empty).
  std::vector<size_t> kept;

 private:
  // What a column is for, beyond being a field of its own name.
  enum class Role { kField, kSpellId, kGroup, kMapSource, kOverridden };
  std::vector<Role> roles_;
  std::vector<std::pair<std::string, std::vector<Sent>>> plans_;
  std::vector<Sent> anyMethod_;
  bool bound_ = false;
  std::vector<Sent> unbound_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_CSV_LAYOUT_H_
