#include "host/intake/csv_layout.h"

#include <algorithm>

namespace quorvel::host {
namespace {

constexpr std::string_view kSpellIdColumn = "SpellId";
constexpr std::string_view kGroupColumn = "Group";
constexpr std::string_view kIdField = "Id";

std::string Quoted(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += (i ? ", \"" : "\"") + names[i] + "\"";
  return text;
}

// "columns 4 and 9", "columns 2, 5 and 7": 1-based, as a spreadsheet counts.
std::string ColumnNumbers(const std::vector<size_t>& columns) {
  std::string text = "columns ";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) text += i + 1 == columns.size() ? " and " : ", ";
    text += std::to_string(columns[i] + 1);
  }
  return text;
}

// Why a header names a column more than once, or empty.
std::string DuplicateColumns(const std::vector<std::string>& columns) {
  std::string problem;
  std::vector<char> reported(columns.size(), 0);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (reported[i]) continue;
    std::vector<size_t> same{i};
    for (size_t j = i + 1; j < columns.size(); ++j) {
      if (columns[j] == columns[i]) same.push_back(j);
    }
    if (same.size() < 2) continue;
    for (size_t j : same) reported[j] = 1;
    if (!problem.empty()) problem += "; ";
    problem += "the header row names the column \"" + columns[i] + "\" " +
               (same.size() == 2 ? std::string("twice") : std::to_string(same.size()) + " times") + " (" +
               ColumnNumbers(same) + ")";
  }
  return problem;
}

bool IsOutputField(const ModeFields& mode, std::string_view name) {
  for (const auto* outputs : {&mode.spellOutputs, &mode.episodeOutputs}) {
    for (const OutputField& field : *outputs) {
      if (field.name == name) return true;
    }
  }
  return false;
}

// The sentence about columns: "the column "A" is ..." or "the columns "A", "B" are ...".
std::string AboutColumns(const std::vector<std::string>& names, const std::string& one, const std::string& many) {
  return names.size() == 1 ? "the column " + Quoted(names) + " is " + one
                           : "the columns " + Quoted(names) + " are " + many;
}

}  // namespace

std::unique_ptr<CsvLayout> CsvLayout::Make(std::vector<std::string> header, const ColumnMap* map,
                                           const std::string& method, std::string& problem) {
  auto layout = std::make_unique<CsvLayout>();
  CsvLayout& l = *layout;
  l.columns = std::move(header);
  problem = DuplicateColumns(l.columns);
  if (!problem.empty()) return nullptr;
  l.roles_.assign(l.columns.size(), Role::kField);
  auto named = [&](std::string_view name) {
    const auto found = std::find(l.columns.begin(), l.columns.end(), name);
    return found == l.columns.end() ? kNone : static_cast<size_t>(found - l.columns.begin());
  };
  // The columns the map gives field from, or false with problem set.
  auto mapped = [&](const ColumnMap::Field& field, std::vector<size_t>& into) {
    std::string why;
    into = ColumnMap::Resolve(field.source, l.columns, why);
    if (into.empty()) {
      problem = why + ", which the column map (" + map->Name() + " line " + std::to_string(field.source.line) +
                ") gives for " + field.name;
      return false;
    }
    for (size_t column : into) l.roles_[column] = Role::kMapSource;
    return true;
  };

  const ColumnMap::Field* spellField = nullptr;
  const ColumnMap::Field* groupField = nullptr;
  if (map) {
    for (const ColumnMap::Field& field : map->Fields()) {
      if (field.name == kSpellIdColumn) spellField = &field;
      if (field.name == kGroupColumn) groupField = &field;
    }
  }
  std::vector<size_t> found;
  if (spellField) {
    if (!mapped(*spellField, found)) return nullptr;
    l.spellId = found.front();
  } else {
    l.spellId = named(kSpellIdColumn);
    if (l.spellId == kNone) {
      problem = "the header row has no \"SpellId\" column";
      if (map) problem += " (and the column map gives none for SpellId)";
      return nullptr;
    }
  }
  l.roles_[l.spellId] = Role::kSpellId;

  l.method = !method.empty() ? method : map ? map->Group() : std::string();
  if (l.method.empty()) {
    if (groupField) {
      if (!mapped(*groupField, found)) return nullptr;
      l.group = found.front();
    } else {
      l.group = named(kGroupColumn);
    }
    if (l.group == kNone) {
      problem = "the header row has no \"Group\" column; name the grouping method with --group";
      if (map) problem += " or with group = in the column map";
      return nullptr;
    }
    l.roles_[l.group] = Role::kGroup;
  }

  if (map) {
    for (const ColumnMap::Field& each : map->Fields()) {
      if (&each == spellField || &each == groupField) continue;
      Field field{each.name, {}, each.source.wide, std::nullopt, each.source.line};
      if (!mapped(each, field.columns)) return nullptr;
      l.fields.push_back(std::move(field));
    }
  }
  for (size_t i = 0; i < l.columns.size(); ++i) {
    const std::string& name = l.columns[i];
    // A column named SpellId or Group is never a field, whether it is the spell's or the method's.
    if (l.roles_[i] == Role::kSpellId || l.roles_[i] == Role::kGroup || name == kSpellIdColumn ||
        name == kGroupColumn) {
      continue;
    }
    if (map && map->Find(name)) {
      // The map gives this field: from this column, already a field, or from others.
      if (l.roles_[i] != Role::kMapSource) l.roles_[i] = Role::kOverridden;
      continue;
    }
    l.fields.push_back({name, {i}, false, std::nullopt, 0});
  }
  for (size_t f = 0; f < l.fields.size(); ++f) {
    Field& field = l.fields[f];
    if (const DateForm* form = map ? map->DateOf(field.name) : nullptr) {
      field.date = *form;
      for (size_t column : field.columns) l.dateColumns.push_back({column, f});
    }
    if (field.name == kIdField && l.id == kNone) l.id = field.columns.front();
  }
  l.sentColumns.assign(l.columns.size(), 0);
  l.sentColumns[l.spellId] = 1;
  for (size_t f = 0; f < l.fields.size(); ++f) {
    l.unbound_.push_back({f, false});
    for (size_t column : l.fields[f].columns) l.sentColumns[column] = 1;
  }
  return layout;
}

void CsvLayout::Bind(const SchemaInfo& schema) {
  plans_.clear();
  anyMethod_.clear();
  sentColumns.assign(columns.size(), 0);
  sentColumns[spellId] = 1;
  for (const ModeFields& mode : schema.Modes()) {
    std::vector<Sent> plan;
    for (size_t f = 0; f < fields.size(); ++f) {
      if (Contains(mode.inputFields, fields[f].name)) plan.push_back({f, Contains(mode.inputLists, fields[f].name)});
    }
    plans_.emplace_back(mode.name, std::move(plan));
  }
  for (size_t f = 0; f < fields.size(); ++f) {
    bool input = false;
    bool list = false;
    for (const ModeFields& mode : schema.Modes()) {
      input = input || Contains(mode.inputFields, fields[f].name);
      list = list || Contains(mode.inputLists, fields[f].name);
    }
    if (!input) continue;
    anyMethod_.push_back({f, list});
    for (size_t column : fields[f].columns) sentColumns[column] = 1;
  }
  bound_ = true;
}

const std::vector<CsvLayout::Sent>& CsvLayout::SentFor(std::string_view mode) const {
  if (!bound_) return unbound_;
  for (const auto& [name, plan] : plans_) {
    if (name == mode) return plan;
  }
  return anyMethod_;
}

std::vector<std::string> CsvLayout::UnknownColumns(const SchemaInfo& schema, const ModeFields* mode) const {
  std::vector<std::string> unknown;
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string& column = columns[i];
    if (roles_[i] != Role::kField || column == kSpellIdColumn || column == kGroupColumn) continue;
    bool known = false;
    if (mode) {
      known = Contains(mode->inputFields, column);
    } else {
      for (const ModeFields& each : schema.Modes()) known = known || Contains(each.inputFields, column);
    }
    if (!known) unknown.push_back(column);
  }
  return unknown;
}

std::vector<std::string> CsvLayout::UnsentColumns(const SchemaInfo& schema, const ModeFields* mode,
                                                  const std::vector<char>& kept) const {
  const std::string of = mode ? mode->name : "any grouping method";
  std::vector<std::string> unknown;
  std::vector<std::string> outputs;
  bool outputsKept = true;
  for (const std::string& column : UnknownColumns(schema, mode)) {
    bool output = false;
    if (mode) {
      output = IsOutputField(*mode, column);
    } else {
      for (const ModeFields& each : schema.Modes()) output = output || IsOutputField(each, column);
    }
    if (!output) {
      unknown.push_back(column);
      continue;
    }
    outputs.push_back(column);
    const size_t at = static_cast<size_t>(std::find(columns.begin(), columns.end(), column) - columns.begin());
    outputsKept = outputsKept && at < kept.size() && kept[at];
  }
  std::vector<std::string> messages;
  if (!unknown.empty()) {
    messages.push_back(AboutColumns(unknown, "no input field of " + of + ": it is not used for grouping",
                                    "no input field of " + of + ": they are not used for grouping"));
  }
  if (!outputs.empty()) {
    const std::string what = outputsKept ? "kept in the output, not sent" : "not sent";
    messages.push_back(AboutColumns(outputs, "an output field, not an input field of " + of + ": it is " + what,
                                    "output fields, not input fields of " + of + ": they are " + what));
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    if (roles_[i] != Role::kOverridden) continue;
    std::string from;
    for (const Field& field : fields) {
      if (field.name != columns[i]) continue;
      for (size_t column : field.columns) from += (from.empty() ? "\"" : ", \"") + columns[column] + "\"";
    }
    messages.push_back("the column \"" + columns[i] + "\" is not sent: the column map gives " + columns[i] + " from " +
                       from);
  }
  return messages;
}

}  // namespace quorvel::host
