#include "host/formats/csv_spell_worker.h"

#include "host/base/json_value.h"
#include "host/formats/csv_writer.h"
#include "host/plugin/explain_reply.h"

namespace quorvel::host {
namespace {

constexpr std::string_view kErrorSeparator = " | ";

void AppendErrors(std::string& out, const rapidjson::Value* part) {
  const rapidjson::Value* errors = JsonValue::Member(part, "Errors");
  if (!errors || !errors->IsArray()) return;
  for (const auto& error : errors->GetArray()) {
    if (!out.empty()) out.append(kErrorSeparator);
    JsonValue::AppendCell(out, JsonValue::Member(&error, "Field"));
    out.append(": ");
    JsonValue::AppendCell(out, JsonValue::Member(&error, "Message"));
    const std::string_view value = JsonValue::Text(error, "Value");
    if (!value.empty()) {
      out.append(" (");
      out.append(value);
      out.push_back(')');
    }
  }
}

}  // namespace

CsvSpellWorker::CsvSpellWorker(PluginHandle::ProcessFn process, const InputSet& inputs, const CsvOutputColumns& columns,
                               bool traced)
    : inputs_(inputs), traced_(traced), columns_(columns), reply_(process) {}

void CsvSpellWorker::Process(CsvBatch& batch) {
  batch.trace.clear();
  batch.rowEnds.clear();
  for (const CsvBatch::Spell& spell : batch.spells) {
    if (!spell.problem.empty()) {
      WriteBadRow(batch, spell);
      if (traced_) {
        const std::string where = inputs_.Where(batch.input, batch.rows[spell.firstRow].line);
        batch.trace.append(ExplainReply::UnsentTrace(spell.problem + " (" + where + ")")).push_back('\n');
      }
      continue;
    }
    requests_.Build(batch, spell, request_);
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
    if (parsed) {
      episodeLines_.clear();
      for (size_t i = 0; i < spell.rowCount; ++i) episodeLines_.push_back(batch.rows[spell.firstRow + i].line);
      summary_.AddReply(*parsed, spell.group, {batch.input, batch.rows[spell.firstRow].line}, inputs_, episodeLines_);
    }
    WriteSpell(batch, spell, parsed);
  }
  summary_.AddRecords(batch.rows.size());
}

void CsvSpellWorker::WriteSpell(CsvBatch& batch, const CsvBatch::Spell& spell, const rapidjson::Value* reply) {
  const CsvLayout& layout = *batch.layout;
  const rapidjson::Value* episodes = JsonValue::Member(reply, "Episodes");
  if (episodes && !episodes->IsArray()) episodes = nullptr;
  const rapidjson::Value* success = JsonValue::Member(reply, "Success");
  bool spellValid = success && success->IsTrue();
  CsvWriter csv(batch.output);
  for (size_t i = 0; i < spell.rowCount; ++i) {
    const CsvBatch::Row& row = batch.rows[spell.firstRow + i];
    const rapidjson::Value* episode =
        episodes && i < episodes->Size() ? &(*episodes)[static_cast<rapidjson::SizeType>(i)] : nullptr;
    for (size_t column : layout.kept)
      csv.Cell(column == CsvLayout::kNone ? std::string_view() : batch.Cell(row, column));
    csv.Cell(batch.Cell(row, layout.spellId));
    if (layout.id != CsvLayout::kNone) {
      csv.Cell(batch.Cell(row, layout.id));
    } else {
      scratch_.clear();
      JsonValue::AppendCell(scratch_, JsonValue::Member(episode, "Id"));
      csv.Cell(scratch_);
    }
    csv.Cell(spell.group);
    csv.Cell(spellValid ? "true" : "false");
    for (const OutputField& field : columns_.SpellFields()) {
      scratch_.clear();
      JsonValue::AppendCell(scratch_, JsonValue::Member(reply, field.name));
      csv.Cell(scratch_);
    }
    const rapidjson::Value* episodeSuccess = JsonValue::Member(episode, "Success");
    csv.Cell(episodeSuccess && episodeSuccess->IsTrue() ? "true" : "false");
    for (const OutputField& field : columns_.EpisodeFields()) {
      scratch_.clear();
      JsonValue::AppendCell(scratch_, JsonValue::Member(episode, field.name));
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
    batch.rowEnds.push_back(batch.output.size());
  }
}

void CsvSpellWorker::WriteBadRow(CsvBatch& batch, const CsvBatch::Spell& spell) {
  const CsvLayout& layout = *batch.layout;
  const CsvBatch::Row& row = batch.rows[spell.firstRow];
  // Cells of a row with the wrong count may sit under the wrong columns: none are repeated then.
  bool aligned = row.cellCount == layout.columns.size();
  std::string where = inputs_.Where(batch.input, row.line);
  CsvWriter csv(batch.output);
  for (size_t column : layout.kept) {
    csv.Cell(aligned && column != CsvLayout::kNone ? batch.Cell(row, column) : std::string_view());
  }
  csv.Cell(aligned ? batch.Cell(row, layout.spellId) : std::string_view());
  csv.Cell(aligned && layout.id != CsvLayout::kNone ? batch.Cell(row, layout.id) : std::string_view());
  csv.Cell(spell.group);
  csv.Cell("false");
  for (size_t i = 0; i < columns_.SpellFields().size(); ++i) csv.Cell("");
  csv.Cell("false");
  for (size_t i = 0; i < columns_.EpisodeFields().size(); ++i) csv.Cell("");
  csv.Cell("Input: " + spell.problem + " (" + where + ")");
  csv.EndRow();
  batch.rowEnds.push_back(batch.output.size());
  summary_.AddBadRecord({batch.input, row.line}, where + ": " + spell.problem);
}

}  // namespace quorvel::host
