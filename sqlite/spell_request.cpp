#include "sqlite/spell_request.h"

#include <algorithm>

#include "base/json.h"

namespace quorvel::sqlite {

namespace {

using Writer = json::Writer<json::StringBuffer>;

// A row's columns laid out under a map, and bound for each method met with them.
struct Layouts {
  std::shared_ptr<const ParsedMap> map;
  std::vector<std::string> columns;
  std::shared_ptr<const host::MappedColumns> made;
  std::vector<std::pair<std::optional<std::string>, std::shared_ptr<const host::MappedColumns>>> bound;
};

// YYYY-MM-DD, alone or followed by a time as timestamps are written.
bool IsIsoDate(std::string_view text) {
  if (text.size() < 10 || (text.size() > 10 && text[10] != 'T' && text[10] != ' ')) return false;
  for (size_t i = 0; i < 10; ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if ((i == 4 || i == 7) ? text[i] != '-' : !digit) return false;
  }
  return true;
}

// A value as the plug-in's text: dates as YYYYMMDD, anything else as it stands.
void WriteValue(Writer& writer, std::string_view text) {
  if (IsIsoDate(text)) {
    const char date[8] = {text[0], text[1], text[2], text[3], text[5], text[6], text[8], text[9]};
    writer.String(date, 8);
  } else {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  }
}

// Writes one cell into an episode; a field that gets nothing is not written at all.
class CellWriter {
 public:
  CellWriter(Writer& writer, const InputField& field, std::string_view column)
      : writer_(writer), field_(field), column_(column) {}

  bool Write(const rapidjson::Value& value, std::string& error) {
    if (value.IsArray() && !field_.list) return Refuse("an array", error);
    if (value.IsObject()) return Refuse("a JSON object", error);
    if (field_.list) {
      if (!Items(value, error)) return false;
      Finish();
    } else if (std::string_view text = Scalar(value); !text.empty()) {
      Key();
      WriteValue(writer_, text);
    }
    return true;
  }

  // The codes of one cell of a list: an array's items, a text's ';'-separated codes, a number.
  // Cells of one wide field continue one list, which Finish ends.
  bool Items(const rapidjson::Value& value, std::string& error) {
    if (value.IsArray()) {
      for (const auto& item : value.GetArray()) {
        if (item.IsArray() || item.IsObject()) return Refuse("a nested array or object", error);
        Item(Scalar(item));
      }
    } else if (value.IsObject()) {
      return Refuse("a JSON object", error);
    } else if (value.IsString()) {
      // A list in one text, its codes separated by ';' as in the command's CSV.
      std::string_view text = Scalar(value);
      for (size_t start = 0;;) {
        size_t separator = text.find(';', start);
        Item(text.substr(start, separator == std::string_view::npos ? std::string_view::npos : separator - start));
        if (separator == std::string_view::npos) break;
        start = separator + 1;
      }
    } else {
      Item(Scalar(value));
    }
    return true;
  }

  // The column the next cell comes from, for messages.
  void At(std::string_view column) { column_ = column; }

  void Finish() {
    if (inList_) writer_.EndArray();
    inList_ = false;
  }

  // A date in form, written as YYYYMMDD; line: the map's that gives the form.
  bool Date(const rapidjson::Value& value, const host::DateForm& form, uint64_t line, std::string& error) {
    if (value.IsArray()) return Refuse("an array", error);
    if (value.IsObject()) return Refuse("a JSON object", error);
    std::string_view text = Scalar(value);
    if (text.empty()) return true;
    char compact[8];
    if (!form.ToCompact(text, compact)) {
      error = "quorvel_spell: the column \"" + std::string(column_) + "\" holds \"" + std::string(text.substr(0, 64)) +
              "\", which is no date of the form " + std::string(form.Name()) + " that the column map (map line " +
              std::to_string(line) + ") gives for " + field_.name;
      return false;
    }
    Key();
    writer_.String(compact, sizeof compact);
    return true;
  }

 private:
  // Numbers are parsed as their texts; booleans become true or false; null is nothing.
  static std::string_view Scalar(const rapidjson::Value& value) {
    if (value.IsString()) return {value.GetString(), value.GetStringLength()};
    if (value.IsBool()) return value.GetBool() ? "true" : "false";
    return {};
  }

  void Key() { writer_.Key(field_.name.data(), static_cast<rapidjson::SizeType>(field_.name.size())); }

  void Item(std::string_view text) {
    if (text.empty()) return;
    if (!inList_) {
      Key();
      writer_.StartArray();
      inList_ = true;
    }
    WriteValue(writer_, text);
  }

  bool Refuse(const char* what, std::string& error) {
    error = "quorvel_spell: column \"" + std::string(column_) + "\" holds " + what + ", but the field " + field_.name +
            " takes " + (field_.list ? "a list of texts" : "one text or number");
    return false;
  }

  Writer& writer_;
  const InputField& field_;
  std::string_view column_;
  bool inList_ = false;
};

}  // namespace

bool EpisodeOrder::operator<(const EpisodeOrder& other) const {
  if (kind != other.kind) return kind < other.kind;
  if (kind == Kind::kNumber) return number < other.number;
  return text < other.text;
}

bool SpellRequest::MatchColumns(const std::vector<std::string_view>& columns, std::string& error) {
  columns_.assign(columns.begin(), columns.end());
  columnFields_.assign(columns.size(), -1);
  if (mode_ == nullptr) return true;  // the plug-in answers the unknown method itself
  bool matched = false;
  for (size_t i = 0; i < columns.size(); ++i) {
    int field = mode_->Find(columns[i]);
    if (field < 0) continue;
    for (size_t j = 0; j < i; ++j) {
      if (columnFields_[j] == field) {
        error = "quorvel_spell: the columns \"" + columns_[j] + "\" and \"" + columns_[i] + "\" both name the field " +
                mode_->fields[field].name + " of " + mode_->name;
        columns_.clear();
        return false;
      }
    }
    columnFields_[i] = field;
    matched = true;
  }
  if (!matched) {
    std::string names;
    for (size_t i = 0; i < columns.size() && i < 12; ++i) names += (i ? ", " : "") + columns_[i];
    if (columns.size() > 12) names += ", ...";
    error = "quorvel_spell: none of the row's columns (" + names + ") is an input field of " + mode_->name +
            " (quorvel_schema() lists the fields of every method)";
    columns_.clear();
    return false;
  }
  return true;
}

bool SpellRequest::Start(std::optional<std::string_view> method, std::optional<std::string_view> id,
                         std::string& error) {
  if (!started_) {
    started_ = true;
    if (method) {
      method_ = std::string(*method);
      mode_ = fields_->Find(*method);
    }
  } else if (method.has_value() != method_.has_value() || (method && *method != *method_)) {
    error = "quorvel_spell: the rows of spell " + (id_ ? *id_ : std::string("(no identifier)")) +
            " name two methods, " + (method_ ? *method_ : "NULL") + " and " + (method ? std::string(*method) : "NULL") +
            " (group by the method as well as by the spell)";
    return false;
  }
  if (!id_ && id) id_ = std::string(*id);
  return true;
}

bool SpellRequest::Add(std::optional<std::string_view> method, std::optional<std::string_view> id, std::string_view row,
                       EpisodeOrder order, std::string& error) {
  return Add(method, id, row, std::move(order), nullptr, error);
}

bool SpellRequest::Add(std::optional<std::string_view> method, std::optional<std::string_view> id, std::string_view row,
                       EpisodeOrder order, std::shared_ptr<const ParsedMap> map, std::string& error) {
  json::Document document;
  document.Parse<rapidjson::kParseNumbersAsStringsFlag>(row.data(), row.size());
  if (document.HasParseError() || !document.IsObject()) {
    error = "quorvel_spell: an episode is a JSON object of its columns, such as json_object(...) makes";
    return false;
  }
  std::vector<std::string_view> columns;
  std::vector<const rapidjson::Value*> values;
  columns.reserve(document.MemberCount());
  values.reserve(document.MemberCount());
  for (const auto& member : document.GetObject()) {
    columns.emplace_back(member.name.GetString(), member.name.GetStringLength());
    values.push_back(&member.value);
  }
  const bool sameColumns = std::equal(columns.begin(), columns.end(), columns_.begin(), columns_.end());
  json::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  if (map == nullptr) {
    if (!Start(method, id, error)) return false;
    if ((mapped_ || !sameColumns) && !MatchColumns(columns, error)) return false;
    mapped_ = false;
    for (size_t i = 0; i < columns.size(); ++i) {
      int field = columnFields_[i];
      if (field < 0) continue;
      CellWriter cell(writer, mode_->fields[field], columns[i]);
      if (!cell.Write(*values[i], error)) return false;
    }
  } else {
    const bool relaid = !mapped_ || !sameColumns || map != map_;
    // Every group of a statement is a request of its own: the thread's last layout spares each
    // of them laying out the same columns again.
    thread_local Layouts layouts;
    if (relaid) {
      columns_.clear();
      if (layouts.map != map ||
          !std::equal(columns.begin(), columns.end(), layouts.columns.begin(), layouts.columns.end())) {
        auto made = std::make_shared<host::MappedColumns>();
        std::string problem;
        if (!made->Make(map->map, columns, problem)) {
          error = "quorvel_spell: " + problem;
          return false;
        }
        layouts = Layouts{map, {columns.begin(), columns.end()}, std::move(made), {}};
      }
      made_ = layouts.made;
      map_ = std::move(map);
      mapped_ = true;
    }
    // What the call leaves out, the map gives: the method of every row or its column, the
    // identifier's column.
    auto text = [&](size_t column) -> std::optional<std::string_view> {
      if (column == host::MappedColumns::kNone || !values[column]->IsString()) return std::nullopt;
      return std::string_view(values[column]->GetString(), values[column]->GetStringLength());
    };
    if (!method && !map_->map.Group().empty()) method = map_->map.Group();
    if (!method) method = text(made_->group);
    if (!id) id = text(made_->spellId);
    if (!Start(method, id, error)) return false;
    if (relaid) {
      layout_ = nullptr;
      for (const auto& [boundMethod, bound] : layouts.bound) {
        if (boundMethod == method_) layout_ = bound;
      }
      if (layout_ == nullptr) {
        auto bound = std::make_shared<host::MappedColumns>(*made_);
        std::string problem;
        if (!bound->Bind(method_ ? map_->schema->Find(*method_) : nullptr, problem)) {
          error = "quorvel_spell: " + problem;
          return false;
        }
        layouts.bound.emplace_back(method_, bound);
        layout_ = std::move(bound);
      }
      columns_.assign(columns.begin(), columns.end());
    }
    for (const host::MappedColumns::Field& field : layout_->fields) {
      const InputField input{field.name, field.list};
      CellWriter cell(writer, input, columns[field.columns.front()]);
      if (field.wide) {
        for (size_t column : field.columns) {
          cell.At(columns[column]);
          if (!cell.Items(*values[column], error)) return false;
        }
        cell.Finish();
      } else if (field.date) {
        if (!cell.Date(*values[field.columns.front()], *field.date, field.dateLine, error)) return false;
      } else if (!cell.Write(*values[field.columns.front()], error)) {
        return false;
      }
    }
  }
  writer.EndObject();
  episodes_.push_back({std::move(order), std::string(buffer.GetString(), buffer.GetSize())});
  return true;
}

std::string SpellRequest::Text() const {
  std::vector<const Episode*> ordered;
  ordered.reserve(episodes_.size());
  for (const auto& episode : episodes_) ordered.push_back(&episode);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Episode* a, const Episode* b) { return a->order < b->order; });
  json::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  if (method_) {
    writer.Key("Group");
    writer.String(method_->data(), static_cast<rapidjson::SizeType>(method_->size()));
  }
  writer.Key("Spell");
  writer.StartObject();
  if (id_) {
    writer.Key("Id");
    writer.String(id_->data(), static_cast<rapidjson::SizeType>(id_->size()));
  }
  writer.Key("Episodes");
  writer.StartArray();
  for (const Episode* episode : ordered) {
    writer.RawValue(episode->json.data(), episode->json.size(), rapidjson::kObjectType);
  }
  writer.EndArray();
  writer.EndObject();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace quorvel::sqlite
