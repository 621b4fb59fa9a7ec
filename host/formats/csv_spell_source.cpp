#include "host/formats/csv_spell_source.h"

#include <utility>

namespace quorvel::host {
namespace {

constexpr const char* kSpellIdColumn = "SpellId";
constexpr const char* kGroupColumn = "Group";
constexpr const char* kIdColumn = "Id";

}  // namespace

CsvSpellSource::CsvSpellSource(const InputSet& inputs, std::string group, size_t targetRows)
    : cursor_(inputs), group_(std::move(group)), targetRows_(targetRows ? targetRows : 1) {}

bool CsvSpellSource::OpenNext() {
  while (cursor_.OpenNext()) {
    reader_ = std::make_unique<CsvReader>(cursor_.File());
    lastBytes_ = 0;
    pending_ = false;
    if (ReadHeader()) return true;
    const int readError = reader_->ReadError();
    reader_.reset();
    cursor_.Close(readError);
  }
  return false;
}

bool CsvSpellSource::ReadHeader() {
  // An empty input has no rows to group: nothing is wrong with it.
  if (!reader_->Next(record_)) return false;
  auto layout = std::make_unique<CsvLayout>();
  layout->columns = record_.cells;
  for (size_t i = 0; i < layout->columns.size(); ++i) {
    const std::string& column = layout->columns[i];
    if (column == kSpellIdColumn && layout->spellId == CsvLayout::kNone) layout->spellId = i;
    if (column == kGroupColumn && layout->group == CsvLayout::kNone) layout->group = i;
    if (column == kIdColumn && layout->id == CsvLayout::kNone) layout->id = i;
  }
  if (layout->spellId == CsvLayout::kNone) {
    cursor_.AddProblem("the header row has no \"SpellId\" column");
    return false;
  }
  if (!group_.empty()) {
    layout->group = CsvLayout::kNone;
  } else if (layout->group == CsvLayout::kNone) {
    cursor_.AddProblem("the header row has no \"Group\" column; name the grouping method with --group");
    return false;
  }
  layout->sent.assign(layout->columns.size(), 1);
  layout->sent[layout->spellId] = 0;
  // With --group, a "Group" column is not the method; it is not an episode field either.
  for (size_t i = 0; i < layout->columns.size(); ++i) {
    if (layout->columns[i] == kGroupColumn) layout->sent[i] = 0;
  }
  layouts_.push_back(std::move(layout));
  return true;
}

std::string CsvSpellSource::Check(const CsvReader::Record& record) const {
  const CsvLayout& layout = *layouts_.back();
  if (!record.error.empty()) return record.error;
  if (record.cells.size() != layout.columns.size()) {
    return "the row has " + std::to_string(record.cells.size()) + " cells where the header has " +
           std::to_string(layout.columns.size());
  }
  if (record.cells[layout.spellId].empty()) return "the row has no SpellId";
  if (layout.group != CsvLayout::kNone && record.cells[layout.group].empty()) return "the row has no Group";
  return {};
}

void CsvSpellSource::AddRow(CsvBatch& batch, const CsvReader::Record& record) {
  batch.rows.push_back({record.line, batch.cells.size(), record.cells.size()});
  for (const std::string& cell : record.cells) {
    batch.cells.emplace_back(batch.text.size(), cell.size());
    batch.text.append(cell);
  }
}

bool CsvSpellSource::Fill(CsvBatch& batch) {
  batch.text.clear();
  batch.cells.clear();
  batch.rows.clear();
  batch.spells.clear();
  batch.output.clear();
  batch.records = 0;
  batch.bytes = 0;
  for (;;) {
    if (!reader_ && !OpenNext()) return !batch.rows.empty();
    batch.layout = layouts_.back().get();
    batch.input = cursor_.Current();
    if (!pending_ && !reader_->Next(record_)) {
      batch.bytes += reader_->BytesRead() - lastBytes_;
      const int readError = reader_->ReadError();
      reader_.reset();
      cursor_.Close(readError);
      if (!batch.rows.empty()) break;
      continue;
    }
    pending_ = false;
    std::string problem = Check(record_);
    std::string group = group_.empty() && problem.empty() ? record_.cells[batch.layout->group] : group_;
    CsvBatch::Spell* open = batch.spells.empty() ? nullptr : &batch.spells.back();
    if (problem.empty() && open && open->problem.empty() && open->group == group &&
        batch.Cell(batch.rows[open->firstRow], batch.layout->spellId) == record_.cells[batch.layout->spellId]) {
      AddRow(batch, record_);
      ++open->rowCount;
      continue;
    }
    // A new spell starts here: the batch may end before it.
    if (batch.rows.size() >= targetRows_) {
      pending_ = true;
      break;
    }
    batch.spells.push_back({batch.rows.size(), 1, std::move(group), std::move(problem)});
    AddRow(batch, record_);
  }
  if (reader_) {
    batch.bytes += reader_->BytesRead() - lastBytes_;
    lastBytes_ = reader_->BytesRead();
  }
  batch.records = batch.rows.size();
  return true;
}

}  // namespace quorvel::host
