#include "host/intake/csv_spell_source.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel::host {
namespace {

constexpr const char* kSpellIdColumn = "SpellId";
constexpr const char* kGroupColumn = "Group";
constexpr const char* kIdColumn = "Id";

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

// The first character of text that is not blank, after a byte-order mark; 0 when there is none.
char FirstCharacter(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t first = text.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos ? '\0' : text[first];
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

}  // namespace

CsvSpellSource::CsvSpellSource(InputSet& inputs, std::string group, size_t targetRows)
    : cursor_(inputs),
      group_(std::move(group)),
      targetRows_(targetRows ? targetRows : 1),
      headerRead_(inputs.Count(), 0),
      layouts_(inputs.Count()) {}

std::string CsvSpellSource::ReadHeader(size_t input) {
  InputSet& inputs = cursor_.Inputs();
  headerRead_[input] = 1;
  std::string error;
  std::FILE* file = inputs.Open(input, error);
  if (!file) return error;
  // The header row is read a line at a time: a pipe's header is known as soon as its first line
  // is there, and nothing after it is taken before the run.
  CsvReader look = CsvReader::LineByLine(file, kMaxHeaderBytes);
  CsvReader::Record header;
  bool have = look.Next(header);
  inputs.Start(input) = look.Taken();
  inputs.StartConsumed(input) = look.Taken().size();
  if (look.ReadError()) return "cannot read " + inputs.Name(input) + ": " + std::strerror(look.ReadError());
  if (FirstCharacter(look.Taken()) == '{') {
    return "the first line starts with '{': JSON lines, not CSV? (give --format jsonl)";
  }
  if (look.ReachedLimit()) {
    return "no header row in the first " + std::to_string(kMaxHeaderBytes >> 20) +
           " MiB (a line that long, or a quote never closed): is this CSV?";
  }
  if (!have) return {};  // an empty input has no rows to group: nothing is wrong with it
  if (!header.error.empty()) return "the header row is not CSV: " + header.error;
  auto layout = std::make_unique<CsvLayout>();
  layout->columns = std::move(header.cells);
  if (std::string duplicates = DuplicateColumns(layout->columns); !duplicates.empty()) return duplicates;
  for (size_t i = 0; i < layout->columns.size(); ++i) {
    const std::string& column = layout->columns[i];
    if (column == kSpellIdColumn) layout->spellId = i;
    if (column == kGroupColumn) layout->group = i;
    if (column == kIdColumn) layout->id = i;
  }
  if (layout->spellId == CsvLayout::kNone) return "the header row has no \"SpellId\" column";
  if (!group_.empty()) {
    layout->group = CsvLayout::kNone;
  } else if (layout->group == CsvLayout::kNone) {
    return "the header row has no \"Group\" column; name the grouping method with --group";
  }
  layout->sent.assign(layout->columns.size(), 1);
  layout->sent[layout->spellId] = 0;
  // With --group, a "Group" column is not the method; it is not an episode field either.
  for (size_t i = 0; i < layout->columns.size(); ++i) {
    if (layout->columns[i] == kGroupColumn) layout->sent[i] = 0;
  }
  layouts_[input] = std::move(layout);
  return {};
}

std::string CsvSpellSource::Named(size_t input, const std::string& problem) const {
  // Messages about the input itself already name it.
  return problem.starts_with("cannot ") ? problem : cursor_.Inputs().Name(input) + ": " + problem;
}

bool CsvSpellSource::ReadHeaders(std::vector<std::string>& problems) {
  InputSet& inputs = cursor_.Inputs();
  size_t before = problems.size();
  for (size_t i = 0; i < inputs.Count(); ++i) {
    if (headerRead_[i]) continue;
    if (inputs.StartsInItsTurn(i)) continue;
    std::string problem = ReadHeader(i);
    // Read again from its start when its turn comes: the header is parsed again from there.
    cursor_.Inputs().Rest(i);
    if (!problem.empty()) problems.push_back(Named(i, problem));
  }
  return problems.size() == before;
}

std::vector<std::string> CsvSpellSource::UnknownColumns(const SchemaInfo& schema) const {
  std::vector<std::string> messages;
  for (size_t input = 0; input < layouts_.size(); ++input) {
    if (std::string message = UnknownColumnsOf(input, schema); !message.empty()) messages.push_back(message);
  }
  return messages;
}

std::string CsvSpellSource::UnknownColumnsOf(size_t input, const SchemaInfo& schema) const {
  if (!layouts_[input]) return {};
  const ModeFields* mode = group_.empty() ? nullptr : schema.Find(group_);
  std::vector<std::string> unknown;
  for (const std::string& column : layouts_[input]->columns) {
    if (column == kSpellIdColumn || column == kGroupColumn) continue;
    bool known = false;
    if (mode) {
      known = Contains(mode->inputFields, column);
    } else {
      for (const ModeFields& each : schema.Modes()) known = known || Contains(each.inputFields, column);
    }
    if (!known) unknown.push_back(column);
  }
  if (unknown.empty()) return {};
  std::string of = mode ? mode->name : "any grouping method";
  return cursor_.Inputs().Name(input) + ": " +
         (unknown.size() == 1
              ? "the column " + Quoted(unknown) + " is no input field of " + of + ": it is not used for grouping"
              : "the columns " + Quoted(unknown) + " are no input field of " + of + ": they are not used for grouping");
}

void CsvSpellSource::CheckColumnsInTurn(const SchemaInfo& schema, bool strict) {
  columnSchema_ = &schema;
  strict_ = strict;
}

void CsvSpellSource::SetEpisodeLimits(const SchemaInfo& schema) {
  limits_.clear();
  defaultLimit_ = 0;
  for (const ModeFields& mode : schema.Modes()) {
    if (mode.maxEpisodes <= 0) continue;
    size_t limit = static_cast<size_t>(mode.maxEpisodes);
    limits_.emplace_back(mode.name, limit);
    if (limit > defaultLimit_) defaultLimit_ = limit;
  }
  if (defaultLimit_ == 0) defaultLimit_ = kNoLimit;
}

size_t CsvSpellSource::LimitOf(std::string_view group) const {
  for (const auto& [name, limit] : limits_) {
    if (name == group) return limit;
  }
  return defaultLimit_;
}

bool CsvSpellSource::OpenNext() {
  while (cursor_.OpenNext()) {
    const size_t input = cursor_.Current();
    if (!headerRead_[input]) {
      std::string problem = ReadHeader(input);
      if (!problem.empty()) cursor_.AddMessage(Named(input, problem));
      // A header read only now gets the column check the others had before the run.
      std::string unknown = columnSchema_ ? UnknownColumnsOf(input, *columnSchema_) : std::string();
      if (!unknown.empty() && strict_) {
        cursor_.AddMessage(unknown + " (--strict refuses such columns; the input is not grouped)");
        layouts_[input].reset();
      } else if (!unknown.empty()) {
        warnings_.push_back(std::move(unknown));
      }
    }
    if (!layouts_[input]) continue;  // empty, or its problem is recorded
    InputSet& inputs = cursor_.Inputs();
    reader_ = std::make_unique<CsvReader>(cursor_.File(), inputs.Start(input));
    inputs.Start(input).clear();
    lastBytes_ = 0;
    pending_ = false;
    runOpen_ = false;
    layout_ = layouts_[input].get();
    // The header row again, from the bytes its reading took.
    if (reader_->Next(record_)) return true;
    const int readError = reader_->ReadError();
    reader_.reset();
    cursor_.Close(readError);
  }
  return false;
}

std::string CsvSpellSource::Check(const CsvReader::Record& record) const {
  const CsvLayout& layout = *layout_;
  if (!record.error.empty()) return record.error;
  if (record.cells.size() != layout.columns.size()) {
    return "the row has " + std::to_string(record.cells.size()) + " cells where the header has " +
           std::to_string(layout.columns.size());
  }
  if (record.cells[layout.spellId].empty()) return "the row has no SpellId";
  if (layout.group != CsvLayout::kNone && record.cells[layout.group].empty()) return "the row has no Group";
  // Sent as an escaped NUL, it would cut the field's text short in the plug-in.
  for (size_t column = 0; column < record.cells.size(); ++column) {
    if (layout.sent[column] && record.cells[column].find('\0') != std::string::npos) {
      return "the cell in column " + std::to_string(column + 1) + " (\"" + layout.columns[column] +
             "\") holds a NUL character, where the plug-in would cut its text short";
    }
  }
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
    batch.layout = layout_;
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
    std::string group = group_.empty() && problem.empty() ? record_.cells[layout_->group] : group_;
    bool inRun = problem.empty() && runOpen_ && runGroup_ == group && runSpellId_ == record_.cells[layout_->spellId];
    if (inRun) {
      size_t limit = LimitOf(group);
      if (runRows_ < limit) {
        // The run's spell is the batch's last: a batch ends only before a new spell.
        AddRow(batch, record_);
        ++batch.spells.back().rowCount;
        ++runRows_;
        continue;
      }
      problem = "spell exceeds " + std::to_string(limit) + (limit == 1 ? " episode" : " episodes");
    }
    // A new spell starts here, good or bad: the batch may end before it.
    if (batch.rows.size() >= targetRows_) {
      pending_ = true;
      break;
    }
    if (problem.empty()) {
      runOpen_ = true;
      runGroup_ = group;
      runSpellId_ = record_.cells[layout_->spellId];
      runRows_ = 1;
    } else if (!inRun) {
      runOpen_ = false;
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
