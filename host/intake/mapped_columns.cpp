#include "host/intake/mapped_columns.h"

#include <algorithm>
#include <cctype>

namespace quorvel::host {
namespace {

constexpr std::string_view kSpellId = "SpellId";
constexpr std::string_view kGroup = "Group";

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

bool MappedColumns::Make(const ColumnMap& map, const std::vector<std::string_view>& columns, std::string& problem) {
  map_ = &map;
  spellId = group = kNone;
  fields.clear();
  sources_.clear();
  names_.assign(columns.begin(), columns.end());
  folded_.clear();
  for (std::string_view name : columns) folded_.push_back(Folded(name));
  taken_.assign(columns.size(), 0);

  for (const ColumnMap::Field& field : map.Fields()) {
    ColumnMap::Source source = field.source;
    source.pattern = Folded(source.pattern);
    for (std::string& column : source.columns) column = Folded(column);
    std::string why;
    std::vector<size_t> found = ColumnMap::Resolve(source, folded_, why);
    if (found.empty()) {
      if (!field.source.pattern.empty()) {
        problem = "no column of the row matches \"" + field.source.pattern + "\"";
      } else {
        for (size_t i = 0; i < source.columns.size(); ++i) {
          if (std::find(folded_.begin(), folded_.end(), source.columns[i]) == folded_.end()) {
            problem = "the row has no column \"" + field.source.columns[i] + "\"";
            break;
          }
        }
      }
      problem += ", which the column map (" + map.Name() + " line " + std::to_string(field.source.line) +
                 ") gives for " + field.name;
      return false;
    }
    for (size_t column : found) {
      // Two names that fold alike would leave it to chance which of them the map means.
      for (size_t other = 0; other < folded_.size(); ++other) {
        if (other != column && folded_[other] == folded_[column]) {
          problem = "the row has the columns \"" + names_[std::min(column, other)] + "\" and \"" +
                    names_[std::max(column, other)] + "\", which differ only in case, and the column map (" +
                    map.Name() + " line " + std::to_string(field.source.line) + ") names one of them for " + field.name;
          return false;
        }
      }
      taken_[column] = 1;
    }
    if (field.name == kSpellId) {
      spellId = found.front();
    } else if (field.name == kGroup) {
      group = found.front();
    } else {
      sources_.push_back({&field, std::move(found)});
    }
  }
  return true;
}

bool MappedColumns::Bind(const ModeFields* mode, std::string& problem) {
  fields.clear();
  if (mode == nullptr) return true;
  auto add = [&](const std::string& name, std::vector<size_t> columns, bool wide, uint64_t line) {
    Field field{name, Contains(mode->inputLists, name), std::move(columns), wide, std::nullopt, line, 0};
    for (const ColumnMap::Date& date : map_->Dates()) {
      if (date.field == name) {
        field.date = date.form;
        field.dateLine = date.line;
      }
    }
    fields.push_back(std::move(field));
  };
  for (const Source& source : sources_) {
    if (Contains(mode->inputFields, source.field->name)) {
      add(source.field->name, source.columns, source.field->source.wide, source.field->source.line);
    }
  }
  for (size_t i = 0; i < names_.size(); ++i) {
    if (taken_[i] || SameFolded(names_[i], kSpellId) || SameFolded(names_[i], kGroup)) continue;
    const std::string* name = nullptr;
    for (const std::string& input : mode->inputFields) {
      if (SameFolded(input, names_[i])) name = &input;
    }
    // A field the map gives from other columns is theirs, whatever this column holds.
    if (name == nullptr || map_->Find(*name) != nullptr) continue;
    for (const Field& field : fields) {
      if (field.name == *name) {
        problem = "the columns \"" + names_[field.columns.front()] + "\" and \"" + names_[i] +
                  "\" both name the field " + *name + " of " + mode->name;
        return false;
      }
    }
    add(*name, {i}, false, 0);
  }
  return true;
}

}  // namespace quorvel::host
