#include "host/formats/csv_spell_worker.h"

#include "host/formats/csv_writer.h"
#include "host/plugin/explain_reply.h"

namespace quorvel::host {
namespace {

constexpr char kListSeparator = ';';
constexpr std::string_view kErrorSeparator = " | ";

// RapidJSON output into a std::string that keeps its capacity from one request to the next.
struct StringOutput {
  using Ch = char;
  std::string& text;
  void Put(char c) { text.push_back(c); }
  void Flush() {}
};

const rapidjson::Value* Member(const rapidjson::Value* object, std::string_view name) {
  if (!object || !object->IsObject()) return nullptr;
  auto it = object->FindMember(rapidjson::StringRef(name.data(), name.size()));
  return it == object->MemberEnd() ? nullptr : &it->value;
}

std::string_view Text(const rapidjson::Value& value) { return {value.GetString(), value.GetStringLength()}; }

// A field of the reply as one cell: lists joined with ";".
void AppendValue(std::string& out, const rapidjson::Value* value) {
  if (!value) return;
  if (value->IsString()) {
    out.append(Text(*value));
  } else if (value->IsBool()) {
    out.append(value->IsTrue() ? "true" : "false");
  } else if (value->IsArray()) {
    bool first = true;
    for (const auto& element : value->GetArray()) {
      if (!element.IsString()) continue;
      if (!first) out.push_back(kListSeparator);
      first = false;
      out.append(Text(element));
    }
  }
}

void AppendErrors(std::string& out, const rapidjson::Value* part) {
  const rapidjson::Value* errors = Member(part, "Errors");
  if (!errors || !errors->IsArray()) return;
  for (const auto& error : errors->GetArray()) {
    if (!out.empty()) out.append(kErrorSeparator);
    AppendValue(out, Member(&error, "Field"));
    out.append(": ");
    AppendValue(out, Member(&error, "Message"));
    const rapidjson::Value* value = Member(&error, "Value");
    if (value && value->IsString() && value->GetStringLength() > 0) {
      out.append(" (");
      out.append(Text(*value));
      out.push_back(')');
    }
  }
}

}  // namespace

CsvSpellWorker::CsvSpellWorker(PluginHandle::ProcessFn process, const InputSet& inputs, const SchemaInfo& schema,
                               const CsvOutputColumns& columns, bool traced)
    : inputs_(inputs), traced_(traced), schema_(schema), columns_(columns), reply_(process) {}

void CsvSpellWorker::BuildRequest(const SchemaInfo& schema, const CsvBatch& batch, const CsvBatch::Spell& spell,
                                  std::string& request) {
  request.clear();
  StringOutput out{request};
  json::Writer<StringOutput> json(out);
  auto text = [&](std::string_view s) { json.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  const CsvLayout& layout = *batch.layout;
  const ModeFields* mode = schema.Find(spell.group);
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
      // A CSV cannot tell an empty value from a missing one: an empty cell sends nothing.
      if (cell.empty()) continue;
      const std::string& name = layout.columns[column];
      text(name);
      if (mode && Contains(mode->inputLists, name)) {
        json.StartArray();
        for (size_t start = 0;;) {
          size_t end = cell.find(kListSeparator, start);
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

void CsvSpellWorker::Process(CsvBatch& batch) {
  batch.trace.clear();
  for (const CsvBatch::Spell& spell : batch.spells) {
    if (!spell.problem.empty()) {
      WriteBadRow(batch, spell);
      if (traced_) {
        const std::string where = inputs_.Where(batch.input, batch.rows[spell.firstRow].line);
        batch.trace.append(ExplainReply::UnsentTrace(spell.problem + " (" + where + ")")).push_back('\n');
      }
      continue;
    }
    BuildRequest(batch, spell, request_);
    std::string_view reply = reply_.Process(request_.data());
    if (traced_) {
      std::string_view trace;
      if (ExplainReply::Split(reply, untraced_, trace)) {
        batch.trace.append(trace).push_back('\n');
        reply = untraced_;
      } else {
        batch.trace.append(ExplainReply::UnsentTrace("the plug-in's explanation could not be read")).push_back('\n');
      }
    }
    // The rows are written from the parsed values; the reply itself is not needed, so it is parsed
    // where it lies (in the plug-in's buffer or, traced, in the copy without its trace).
    char* inPlace = reply.data() == untraced_.data() ? untraced_.data() : reply_.InPlace();
    const rapidjson::Value* parsed = reply.size() > 2 ? document_.ParseInPlace(inPlace) : nullptr;
    if (parsed) summary_.AddReply(*parsed);
    WriteSpell(batch, spell, parsed);
  }
  summary_.AddRecords(batch.rows.size());
}

void CsvSpellWorker::WriteSpell(CsvBatch& batch, const CsvBatch::Spell& spell, const rapidjson::Value* reply) {
  const CsvLayout& layout = *batch.layout;
  const rapidjson::Value* episodes = Member(reply, "Episodes");
  if (episodes && !episodes->IsArray()) episodes = nullptr;
  const rapidjson::Value* success = Member(reply, "Success");
  bool spellValid = success && success->IsTrue();
  CsvWriter csv(batch.output);
  for (size_t i = 0; i < spell.rowCount; ++i) {
    const CsvBatch::Row& row = batch.rows[spell.firstRow + i];
    const rapidjson::Value* episode =
        episodes && i < episodes->Size() ? &(*episodes)[static_cast<rapidjson::SizeType>(i)] : nullptr;
    csv.Cell(batch.Cell(row, layout.spellId));
    if (layout.id != CsvLayout::kNone) {
      csv.Cell(batch.Cell(row, layout.id));
    } else {
      scratch_.clear();
      AppendValue(scratch_, Member(episode, "Id"));
      csv.Cell(scratch_);
    }
    csv.Cell(spell.group);
    csv.Cell(spellValid ? "true" : "false");
    for (const OutputField& field : columns_.SpellFields()) {
      scratch_.clear();
      AppendValue(scratch_, Member(reply, field.name));
      csv.Cell(scratch_);
    }
    const rapidjson::Value* episodeSuccess = Member(episode, "Success");
    csv.Cell(episodeSuccess && episodeSuccess->IsTrue() ? "true" : "false");
    for (const OutputField& field : columns_.EpisodeFields()) {
      scratch_.clear();
      AppendValue(scratch_, Member(episode, field.name));
      csv.Cell(scratch_);
    }
    scratch_.clear();
    if (!reply) {
      scratch_ = "PLUGIN: no reply could be read for this spell (" + inputs_.Where(batch.input, row.line) + ")";
    }
    AppendErrors(scratch_, reply);
    AppendErrors(scratch_, episode);
    csv.Cell(scratch_);
    csv.EndRow();
  }
}

void CsvSpellWorker::WriteBadRow(CsvBatch& batch, const CsvBatch::Spell& spell) {
  const CsvLayout& layout = *batch.layout;
  const CsvBatch::Row& row = batch.rows[spell.firstRow];
  // Cells of a row with the wrong count may sit under the wrong columns: none are repeated then.
  bool aligned = row.cellCount == layout.columns.size();
  std::string where = inputs_.Where(batch.input, row.line);
  CsvWriter csv(batch.output);
  csv.Cell(aligned ? batch.Cell(row, layout.spellId) : std::string_view());
  csv.Cell(aligned && layout.id != CsvLayout::kNone ? batch.Cell(row, layout.id) : std::string_view());
  csv.Cell(spell.group);
  csv.Cell("false");
  for (size_t i = 0; i < columns_.SpellFields().size(); ++i) csv.Cell("");
  csv.Cell("false");
  for (size_t i = 0; i < columns_.EpisodeFields().size(); ++i) csv.Cell("");
  csv.Cell("Input: " + spell.problem + " (" + where + ")");
  csv.EndRow();
  summary_.AddBadRecord({batch.input, row.line}, where + ": " + spell.problem);
}

}  // namespace quorvel::host
