// One spell's request as the aggregate quorvel_spell gathers it from the spell's episode rows, each
// a JSON object of its columns such as json_object(...) makes. Columns are matched to the method's
// input fields ignoring case, and columns that name none are left out. A number goes as its text,
// a date or timestamp (YYYY-MM-DD...) as YYYYMMDD, an array as a list, a text for a list field as
// the list of its ';'-separated codes (as in the command's CSV); null and empty texts send nothing.
// Episodes are put in the order of the rows' order values, when given, else as the rows came.
// Under a column map, columns are the fields the map gives them for (wide columns one list, dates
// in the map's form), the method is the map's or its Group column's when the call gives none, and
// the identifier its SpellId column's.
//
// One per group of one statement; not shared between threads.
#ifndef QUORVEL_SQLITE_SPELL_REQUEST_H_
#define QUORVEL_SQLITE_SPELL_REQUEST_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/intake/mapped_columns.h"
#include "sqlite/column_maps.h"
#include "sqlite/input_fields.h"

namespace quorvel::sqlite {

// Where an episode goes among its spell's, ordered as SQLite orders values: null first, then
// numbers by value, then texts by their bytes.
struct EpisodeOrder {
  enum class Kind { kNull, kNumber, kText } kind = Kind::kNull;
  double number = 0;
  std::string text;

  bool operator<(const EpisodeOrder& other) const;
};

class SpellRequest {
 public:
  explicit SpellRequest(std::shared_ptr<const InputFields> fields) : fields_(std::move(fields)) {}

  // Adds one row. A method or identifier that is absent leaves "Group" or "Id" out of the
  // request. False with error set for a row that is no JSON object, a value its field cannot
  // take, columns that name no field of the method, or a method other than the spell's.
  bool Add(std::optional<std::string_view> method, std::optional<std::string_view> id, std::string_view row,
           EpisodeOrder order, std::string& error);
  // The same under map (null: none), the same for every row of the spell.
  bool Add(std::optional<std::string_view> method, std::optional<std::string_view> id, std::string_view row,
           EpisodeOrder order, std::shared_ptr<const ParsedMap> map, std::string& error);

  // The fields of the preparation the spell is gathered under.
  const std::shared_ptr<const InputFields>& Fields() const { return fields_; }

  // The request: {"Group":...,"Spell":{"Id":...,"Episodes":[...]}}.
  std::string Text() const;

 private:
  struct Episode {
    EpisodeOrder order;
    std::string json;
  };

  bool MatchColumns(const std::vector<std::string_view>& columns, std::string& error);
  bool Start(std::optional<std::string_view> method, std::optional<std::string_view> id, std::string& error);

  std::shared_ptr<const InputFields> fields_;
  bool started_ = false;
  std::optional<std::string> method_;
  const ModeInputs* mode_ = nullptr;  // null for a method the plug-in lacks
  std::optional<std::string> id_;
  std::vector<Episode> episodes_;
  // The columns of the last row, and the field each names (-1 for none).
  std::vector<std::string> columns_;
  std::vector<int> columnFields_;
  // Under a map: the map, and the last row's columns laid out (made_) and bound to the spell's
  // method (layout_).
  std::shared_ptr<const ParsedMap> map_;
  bool mapped_ = false;  // columns_ laid out under map_
  std::shared_ptr<const host::MappedColumns> made_;
  std::shared_ptr<const host::MappedColumns> layout_;
};

}  // namespace quorvel::sqlite

#endif  // QUORVEL_SQLITE_SPELL_REQUEST_H_
