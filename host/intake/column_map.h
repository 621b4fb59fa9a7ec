// A column map: which columns of an extract hold which of the plug-in's fields, read from a TOML
// file (the same file the Python package reads with tomllib):
//
//   group = "APC"                 # the method of every row (else a Group column or --group)
//   [fields]                      # field = the extract's column
//   SpellId = "PROVSPNO"
//   Diagnosis = "DIAG_*"          # a list field from wide columns, in the order of their numbers
//   Procedure = ["OPER_01", "OPER_02"]
//   [dates]                       # fields whose dates are written in another form
//   CCDate = "DD/MM/YYYY"
//
// Parsed once, then read-only; safe to share.
#ifndef QUORVEL_HOST_INTAKE_COLUMN_MAP_H_
#define QUORVEL_HOST_INTAKE_COLUMN_MAP_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/intake/date_form.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {

class ColumnMap {
 public:
  // Where a field's values come from: one column, the columns a pattern matches, or a list.
  struct Source {
    std::vector<std::string> columns;  // one column, or the listed columns in their order
    std::string pattern;               // a name with '*' standing for any text ("DIAG_*"), or empty
    bool wide = false;                 // several columns (a pattern or a list), one code in each
    uint64_t line = 0;                 // of the map file, for messages
  };
  struct Field {
    std::string name;  // "SpellId", "Group" or an input field of the plug-in
    Source source;
  };
  struct Date {
    std::string field;
    DateForm form;
    uint64_t line;
  };

  // Reads the map file at path; false with error set ("PATH line 3: ...") when it cannot be read
  // or is no column map.
  bool Load(const std::string& path, std::string& error);
  // The same from text, named name in messages.
  bool Parse(std::string_view text, const std::string& name, std::string& error);

  const std::string& Name() const { return name_; }
  const std::string& Group() const { return group_; }  // the method of every row, or empty
  const std::vector<Field>& Fields() const { return fields_; }
  const std::vector<Date>& Dates() const { return dates_; }
  // The source of field, or nullptr when the map does not name it.
  const Source* Find(std::string_view field) const;
  const DateForm* DateOf(std::string_view field) const;

  // Why the map does not fit the plug-in's schema, or empty: a name that is no input field of any
  // method (nor SpellId or Group), a field of one text given several columns, a date form for a
  // list, a method the plug-in lacks.
  std::string Check(const SchemaInfo& schema) const;

  // The columns of header that source names: listed columns in their order, the columns a
  // pattern matches in the order of the numbers in their names (then of the header). Empty, with
  // problem set, when a listed column is missing or the pattern matches none.
  static std::vector<size_t> Resolve(const Source& source, const std::vector<std::string>& header,
                                     std::string& problem);
  // Whether name matches pattern, where '*' stands for any text, the empty one included.
  static bool Matches(std::string_view pattern, std::string_view name);

  // "map.toml line 4: " for messages about a line of the map.
  std::string At(uint64_t line) const;

 private:
  std::string name_;
  std::string group_;
  uint64_t groupLine_ = 0;
  std::vector<Field> fields_;
  std::vector<Date> dates_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_COLUMN_MAP_H_
