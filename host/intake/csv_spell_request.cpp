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
  auto codes = [&](std::string_view cell) {
    for (size_t start = 0;;) {
      size_t end = cell.find(JsonValue::kListSeparator, start);
      text(cell.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  };
  const CsvLayout& layout = *batch.layout;
  const std::vector<CsvLayout::Sent>& sent = layout.SentFor(spell.group);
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
    for (const CsvLayout::Sent& each : sent) {
      const CsvLayout::Field& field = layout.fields[each.field];
      if (field.wide) {
        // One list from the field's columns; empty ones hold no code.
        bool started = false;
        for (size_t column : field.columns) {
          const std::string_view cell = batch.Cell(row, column);
          if (cell.empty()) continue;
          if (!started) {
            text(field.name);
            json.StartArray();
            started = true;
          }
          codes(cell);
        }
        if (started) json.EndArray();
        continue;
      }
      const std::string_view cell = batch.Cell(row, field.columns.front());
      if (cell.empty()) continue;
      text(field.name);
      char compact[8];
      if (field.date && field.date->ToCompact(cell, compact)) {
        text(std::string_view(compact, sizeof compact));
      } else if (each.list) {
        json.StartArray();
        codes(cell);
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
