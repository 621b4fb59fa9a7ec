#include "host/intake/csv_spell_request.h"

#include <string_view>

#include "base/json.h"
#include "host/base/json_value.h"
#include "host/base/string_output.h"

namespace quorvel::host {

void CsvSpellRequest::Build(const CsvBatch& batch, const CsvBatch::Spell& spell, std::string& request) const {
  request.clear();
  StringOutput out{request};
  json::Writer<StringOutput> json(out);
  auto text = [&](std::string_view s) { json.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  const CsvLayout& layout = *batch.layout;
  const ModeFields* mode = schema_.Find(spell.group);
  json.StartObject();
  text("Group");
  text(spell.group);
  text("Spell");
  json.StartObject();
  text("Id");
  text(batch.Cell(batch.rows[spell.firstRow], layout.spellId));
  text("Episodes");
  json.StartArray();
  for (size_t r = spell.firstRow; r < spell.firstRow + spell.rowCount; ++r) {
    const CsvBatch::Row& row = batch.rows[r];
    json.StartObject();
    for (size_t column = 0; column < layout.columns.size(); ++column) {
      if (!layout.sent[column]) continue;
      std::string_view cell = batch.Cell(row, column);
      if (cell.empty()) continue;
      const std::string& name = layout.columns[column];
      text(name);
      if (mode && Contains(mode->inputLists, name)) {
        json.StartArray();
        for (size_t start = 0;;) {
          size_t end = cell.find(JsonValue::kListSeparator, start);
          text(cell.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
          if (end == std::string_view::npos) break;
          start = end + 1;
        }
        json.EndArray();
      } else {
        text(cell);
      }
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  json.EndObject();
  request.push_back('\0');
}

}  // namespace quorvel::host
