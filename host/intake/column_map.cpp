#include "host/intake/column_map.h"

#include <sys/stat.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace quorvel::host {
namespace {

constexpr std::string_view kSpellId = "SpellId";
constexpr std::string_view kGroup = "Group";
// A map is a few lines; anything larger is not one.
constexpr size_t kMaxMapBytes = 1 << 20;

uint64_t LineOf(const toml::node& node) { return node.source().begin.line; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool IsInputField(const SchemaInfo& schema, std::string_view name) {
  for (const ModeFields& mode : schema.Modes()) {
    if (Contains(mode.inputFields, name)) return true;
  }
  return false;
}

bool IsList(const SchemaInfo& schema, std::string_view name) {
  for (const ModeFields& mode : schema.Modes()) {
    if (Contains(mode.inputLists, name)) return true;
  }
  return false;
}

// " (did you mean "Diagnosis"?)" for an input field that differs from name only in case, else empty.
std::string CaseHint(const SchemaInfo& schema, std::string_view name) {
  const std::string lower = Lower(name);
  for (const ModeFields& mode : schema.Modes()) {
    for (const std::string& field : mode.inputFields) {
      if (Lower(field) == lower) return " (did you mean \"" + field + "\"?)";
    }
  }
  return {};
}

// The first number in the text a pattern's first '*' stands for, for the order of wide columns.
uint64_t NumberIn(std::string_view pattern, std::string_view name) {
  const size_t star = pattern.find('*');
  std::string_view rest = name.substr(std::min(star, name.size()));
  const size_t first = rest.find_first_of("0123456789");
  if (first == std::string_view::npos) return std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (size_t i = first; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && value < (uint64_t{1} << 59); ++i) {
    value = value * 10 + static_cast<uint64_t>(rest[i] - '0');
  }
  return value;
}

}  // namespace

std::string ColumnMap::At(uint64_t line) const { return name_ + " line " + std::to_string(line) + ": "; }

bool ColumnMap::Load(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "cannot read the column map " + path + ": it is a folder";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = "cannot read the column map " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char chunk[8192];
  size_t n = 0;
  while (text.size() <= kMaxMapBytes && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  const bool failed = std::ferror(file);
  const int code = errno;
  std::fclose(file);
  if (failed) {
    error = "cannot read the column map " + path + ": " + std::strerror(code ? code : EIO);
    return false;
  }
  if (text.size() > kMaxMapBytes) {
    error = "the column map " + path + " is larger than 1 MiB: is it a column map?";
    return false;
  }
  return Parse(text, path, error);
}

bool ColumnMap::Parse(std::string_view text, const std::string& name, std::string& error) {
  name_ = name;
  group_.clear();
  fields_.clear();
  dates_.clear();
  toml::table root;
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    error = At(e.source().begin.line) + "not TOML: " + std::string(e.description());
    return false;
  }
  const toml::node* groupColumn = nullptr;
  for (auto&& [key, node] : root) {
    const std::string_view part = key.str();
    if (part == "group") {
      const std::optional<std::string> group = node.value<std::string>();
      if (!node.is_string() || !group || group->empty()) {
        error = At(LineOf(node)) + "group must be a text naming the grouping method of every row, such as \"APC\"";
        return false;
      }
      group_ = *group;
      groupLine_ = LineOf(node);
    } else if (part == "fields") {
      const toml::table* fields = node.as_table();
      if (!fields) {
        error = At(LineOf(node)) + "fields must be a table: a line [fields], then lines field = \"COLUMN\"";
        return false;
      }
      for (auto&& [fieldKey, value] : *fields) {
        Field field{std::string(fieldKey.str()), {}};
        field.source.line = LineOf(value);
        bool usable = true;
        if (const toml::array* list = value.as_array()) {
          field.source.wide = true;
          usable = !list->empty();
          for (const toml::node& column : *list) {
            const std::optional<std::string> text = column.value<std::string>();
            usable = usable && column.is_string() && text && !text->empty();
            if (usable) field.source.columns.push_back(*text);
          }
        } else {
          const std::optional<std::string> column = value.value<std::string>();
          usable = value.is_string() && column && !column->empty();
          if (usable && column->find('*') != std::string::npos) {
            field.source.pattern = *column;
            field.source.wide = true;
          } else if (usable) {
            field.source.columns.push_back(*column);
          }
        }
        if (!usable) {
          error = At(field.source.line) + "[fields] " + field.name +
                  " must name a column (\"STARTAGE\"), a pattern of columns (\"DIAG_*\") or a list of columns "
                  "([\"OPER_01\", \"OPER_02\"])";
          return false;
        }
        if (field.name == kGroup) groupColumn = &value;
        fields_.push_back(std::move(field));
      }
    } else if (part == "dates") {
      const toml::table* dates = node.as_table();
      if (!dates) {
        error = At(LineOf(node)) + "dates must be a table: a line [dates], then lines field = \"DD/MM/YYYY\"";
        return false;
      }
      for (auto&& [fieldKey, value] : *dates) {
        const std::optional<std::string> formName = value.value<std::string>();
        const std::optional<DateForm> form = formName ? DateForm::Named(*formName) : std::nullopt;
        if (!value.is_string() || !form) {
          error = At(LineOf(value)) + "[dates] " + std::string(fieldKey.str()) + ": " +
                  (formName ? "\"" + *formName + "\" is no date form" : std::string("a date form must be a text")) +
                  ": give " + std::string(DateForm::kForms);
          return false;
        }
        dates_.push_back({std::string(fieldKey.str()), *form, LineOf(value)});
      }
    } else {
      error = At(LineOf(node)) + "\"" + std::string(part) +
              "\" is no part of a column map, which holds group, [fields] and [dates]";
      return false;
    }
  }
  // toml++ gives a table's keys in their order, not the file's: the file's is how people read it.
  std::stable_sort(fields_.begin(), fields_.end(),
                   [](const Field& a, const Field& b) { return a.source.line < b.source.line; });
  std::stable_sort(dates_.begin(), dates_.end(), [](const Date& a, const Date& b) { return a.line < b.line; });
  if (groupColumn && !group_.empty()) {
    error = At(LineOf(*groupColumn)) +
            "[fields] Group names a column of methods, and group the method of every row: keep one of them";
    return false;
  }
  return true;
}

const ColumnMap::Source* ColumnMap::Find(std::string_view field) const {
  for (const Field& each : fields_) {
    if (each.name == field) return &each.source;
  }
  return nullptr;
}

const DateForm* ColumnMap::DateOf(std::string_view field) const {
  for (const Date& each : dates_) {
    if (each.field == field) return &each.form;
  }
  return nullptr;
}

std::string ColumnMap::Check(const SchemaInfo& schema) const {
  if (!group_.empty() && !schema.Find(group_)) {
    std::string known;
    for (const ModeFields& mode : schema.Modes()) known += (known.empty() ? "" : ", ") + mode.name;
    return At(groupLine_) + "group \"" + group_ + "\" is not a grouping method of this plug-in (it has " + known + ")";
  }
  for (const Field& field : fields_) {
    const bool own = field.name == kSpellId || field.name == kGroup;
    if (!own && !IsInputField(schema, field.name)) {
      return At(field.source.line) + "[fields] " + field.name + " is no input field of any grouping method" +
             CaseHint(schema, field.name);
    }
    if (field.source.wide && (own || !IsList(schema, field.name))) {
      return At(field.source.line) + "[fields] " + field.name +
             " holds one text, not a list: map it to one column, not a pattern or a list of columns";
    }
  }
  for (const Date& date : dates_) {
    if (!IsInputField(schema, date.field)) {
      return At(date.line) + "[dates] " + date.field + " is no input field of any grouping method" +
             CaseHint(schema, date.field);
    }
    if (IsList(schema, date.field)) {
      return At(date.line) + "[dates] " + date.field + " is a list of codes, not a date";
    }
  }
  return {};
}

bool ColumnMap::Matches(std::string_view pattern, std::string_view name) {
  // Iterative glob with one backtrack point: linear enough for header names.
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<size_t> ColumnMap::Resolve(const Source& source, const std::vector<std::string>& header,
                                       std::string& problem) {
  std::vector<size_t> columns;
  auto missing = [&](const std::string& name) {
    problem = "the header row has no column \"" + name + "\"";
    const std::string lower = Lower(name);
    for (const std::string& column : header) {
      if (Lower(column) == lower) {
        problem += " (it has \"" + column + "\")";
        break;
      }
    }
    return std::vector<size_t>();
  };
  if (source.pattern.empty()) {
    for (const std::string& name : source.columns) {
      const auto found = std::find(header.begin(), header.end(), name);
      if (found == header.end()) return missing(name);
      columns.push_back(static_cast<size_t>(found - header.begin()));
    }
    return columns;
  }
  for (size_t i = 0; i < header.size(); ++i) {
    if (Matches(source.pattern, header[i])) columns.push_back(i);
  }
  if (columns.empty()) {
    problem = "no column of the header row matches \"" + source.pattern + "\"";
    return columns;
  }
  std::stable_sort(columns.begin(), columns.end(), [&](size_t a, size_t b) {
    return NumberIn(source.pattern, header[a]) < NumberIn(source.pattern, header[b]);
  });
  return columns;
}

}  // namespace quorvel::host
