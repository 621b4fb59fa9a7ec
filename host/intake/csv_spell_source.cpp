#include "host/intake/csv_spell_source.h"

#include <absl/hash/hash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/string_hash.h"
#include "base/utf8_text.h"
#include "host/intake/foreign_format.h"

namespace quorvel::host {
namespace {

// A batch whose text grew this large for a long row gives the memory back before it is filled
// again, so a few long rows do not keep every batch of the pool that large.
constexpr size_t kShrinkAbove = 4 << 20;

// "A", "B": names as messages quote them.
std::string Quoted(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "\"" : ", \"") + name + "\"";
  return text;
}

// The first character of text that is not blank, after a byte-order mark; 0 when there is none.
char FirstCharacter(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t first = text.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos ? '\0' : text[first];
}

void PutNumber(std::string& out, uint64_t value) {
  // Big-endian, so that keys order by it byte by byte.
  const uint64_t bytes = __builtin_bswap64(value);
  out.append(reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

uint64_t TakeNumber(std::string_view& from) {
  uint64_t bytes = 0;
  std::memcpy(&bytes, from.data(), sizeof bytes);
  from.remove_prefix(sizeof bytes);
  return __builtin_bswap64(bytes);
}

void PutLength(std::string& out, size_t length) {
  const uint32_t n = static_cast<uint32_t>(length);
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

void PutText(std::string& out, std::string_view text) {
  PutLength(out, text.size());
  out.append(text);
}

uint32_t TakeLength(std::string_view& from) {
  uint32_t n = 0;
  std::memcpy(&n, from.data(), sizeof n);
  from.remove_prefix(sizeof n);
  return n;
}

std::string_view TakeText(std::string_view& from) {
  const uint32_t n = TakeLength(from);
  std::string_view text = from.substr(0, n);
  from.remove_prefix(n);
  return text;
}

// The episode order as a sort key: a whole number by its value, before any other text.
void PutOrder(std::string& out, std::string_view order) {
  if (!order.empty() && order.size() <= 18 && order.find_first_not_of("0123456789") == std::string_view::npos) {
    uint64_t value = 0;
    for (char c : order) value = value * 10 + static_cast<uint64_t>(c - '0');
    out.push_back('\0');
    PutNumber(out, value);
    return;
  }
  out.push_back('\1');
  PutText(out, order);
}

}  // namespace

CsvSpellSource::CsvSpellSource(InputSet& inputs, IntakeOptions options, size_t targetRows)
    : cursor_(inputs),
      options_(std::move(options)),
      targetRows_(targetRows ? targetRows : 1),
      headerRead_(inputs.Count(), 0),
      delimiters_(inputs.Count(), ','),
      layouts_(inputs.Count()) {}

std::string CsvSpellSource::ReadHeader(size_t input) {
  InputSet& inputs = cursor_.Inputs();
  headerRead_[input] = 1;
  std::string error;
  std::FILE* file = inputs.Open(input, error);
  if (!file) return error;
  const char given = options_.delimiter;
  // The header row is read a line at a time: a pipe's header is known as soon as its first line
  // is there, and nothing after it is taken before the run.
  CsvReader look = CsvReader::LineByLine(file, kMaxHeaderBytes, given ? given : ',');
  CsvReader::Record header;
  bool have = look.Next(header);
  std::string& start = inputs.Start(input);
  start = look.Taken();
  // A compressed file or a workbook is said to be one rather than read as a header.
  for (int c = 0; ForeignFormat::MayBe(start) && start.size() < ForeignFormat::kLook && (c = std::getc(file)) != EOF;) {
    start.push_back(static_cast<char>(c));
  }
  inputs.StartConsumed(input) = start.size();
  if (look.ReadError()) return "cannot read " + inputs.Name(input) + ": " + std::strerror(look.ReadError());
  if (std::string refusal = ForeignFormat::Refusal(start, inputs.Name(input), options_.command); !refusal.empty()) {
    return refusal;
  }
  if (FirstCharacter(start) == '{') {
    return "the first line starts with '{': JSON lines, not CSV? (give --format jsonl)";
  }
  if (look.ReachedLimit()) {
    return "no header row in the first " + std::to_string(kMaxHeaderBytes >> 20) +
           " MiB (a line that long, or a quote never closed): is this CSV?";
  }
  if (!have) return {};  // an empty input has no rows to group: nothing is wrong with it
  char delimiter = given ? given : CsvReader::DetectDelimiter(look.Taken());
  if (delimiter != ',' && !given) {
    // Read again with the delimiter found: quotes may sit otherwise.
    CsvReader again(nullptr, look.Taken(), delimiter);
    if (!again.Next(header)) header.cells.clear();
    notices_.push_back(inputs.Name(input) + ": the cells are separated by " + CsvReader::Name(delimiter) +
                       " (found in the header row; --delimiter chooses another)");
  }
  delimiters_[input] = delimiter;
  if (!header.error.empty()) return "the header row is not CSV: " + header.error;
  std::string problem;
  layouts_[input] = CsvLayout::Make(std::move(header.cells), options_.map.get(), options_.group, problem);
  if (!layouts_[input]) return problem;
  if (schema_) layouts_[input]->Bind(*schema_);
  if (keptPlaced_) PlaceKept(*layouts_[input]);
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
  PlaceKeptColumns(problems);
  return problems.size() == before;
}

void CsvSpellSource::PlaceKeptColumns(std::vector<std::string>& problems) {
  keptNames_.clear();
  switch (options_.kept) {
    case IntakeOptions::Kept::kNone:
      break;
    case IntakeOptions::Kept::kListed:
      keptNames_ = options_.keptColumns;
      for (size_t input = 0; input < layouts_.size(); ++input) {
        if (std::string missing = MissingKeptColumns(input); !missing.empty())
          problems.push_back(Named(input, missing));
      }
      break;
    case IntakeOptions::Kept::kAll:
      // Every input's columns, each name once, in the order they first come.
      for (const auto& layout : layouts_) {
        if (!layout) continue;
        for (const std::string& name : layout->columns) {
          if (std::find(keptNames_.begin(), keptNames_.end(), name) == keptNames_.end()) keptNames_.push_back(name);
        }
      }
      break;
  }
  keptPlaced_ = true;
  for (const auto& layout : layouts_) {
    if (layout) PlaceKept(*layout);
  }
}

void CsvSpellSource::PlaceKept(CsvLayout& layout) const {
  layout.kept.clear();
  for (const std::string& name : keptNames_) {
    const auto found = std::find(layout.columns.begin(), layout.columns.end(), name);
    layout.kept.push_back(found == layout.columns.end() ? CsvLayout::kNone
                                                        : static_cast<size_t>(found - layout.columns.begin()));
  }
}

std::string CsvSpellSource::MissingKeptColumns(size_t input) const {
  if (options_.kept != IntakeOptions::Kept::kListed || !layouts_[input]) return {};
  const std::vector<std::string>& columns = layouts_[input]->columns;
  std::vector<std::string> missing;
  for (const std::string& name : options_.keptColumns) {
    if (std::find(columns.begin(), columns.end(), name) == columns.end()) missing.push_back(name);
  }
  return missing.empty() ? std::string()
                         : "the header row has no column " + Quoted(missing) + " of those --input-columns keeps";
}

std::vector<std::string> CsvSpellSource::UnsentColumns(const SchemaInfo& schema) const {
  std::vector<std::string> messages;
  for (size_t input = 0; input < layouts_.size(); ++input) {
    for (std::string& message : UnsentColumnsOf(input, schema)) messages.push_back(std::move(message));
  }
  return messages;
}

std::vector<std::string> CsvSpellSource::UnsentColumnsOf(size_t input, const SchemaInfo& schema) const {
  std::vector<std::string> messages;
  const CsvLayout* layout = layouts_[input].get();
  if (!layout) return messages;
  const ModeFields* mode = layout->method.empty() ? nullptr : schema.Find(layout->method);
  std::vector<char> kept(layout->columns.size(), 0);
  for (size_t column : layout->kept) {
    if (column != CsvLayout::kNone) kept[column] = 1;
  }
  for (const std::string& message : layout->UnsentColumns(schema, mode, kept)) {
    messages.push_back(cursor_.Inputs().Name(input) + ": " + message);
  }
  return messages;
}

std::vector<std::string> CsvSpellSource::UnknownColumns(const SchemaInfo& schema) const {
  std::vector<std::string> names;
  for (const auto& layout : layouts_) {
    if (!layout) continue;
    const ModeFields* mode = layout->method.empty() ? nullptr : schema.Find(layout->method);
    for (std::string& name : layout->UnknownColumns(schema, mode)) names.push_back(std::move(name));
  }
  return names;
}

bool CsvSpellSource::CheckInTurn(size_t input) {
  CsvLayout& layout = *layouts_[input];
  // The output's header is written by now: a column to keep must be there, and columns beyond
  // those kept cannot be added.
  if (std::string missing = MissingKeptColumns(input); !missing.empty()) {
    cursor_.AddMessage(Named(input, missing + " (the input is not grouped)"));
    return false;
  }
  if (options_.kept == IntakeOptions::Kept::kAll) {
    std::vector<std::string> beyond;
    for (const std::string& name : layout.columns) {
      if (std::find(keptNames_.begin(), keptNames_.end(), name) == keptNames_.end()) beyond.push_back(name);
    }
    if (!beyond.empty()) {
      unkept_.push_back(Named(input, std::string(beyond.size() == 1 ? "the column " : "the columns ") + Quoted(beyond) +
                                         (beyond.size() == 1 ? " is" : " are") +
                                         " not in the output: its columns come from the headers read before the run, "
                                         "and this input's header was read only when its turn came"));
    }
  }
  if (!schema_) return true;
  std::vector<std::string> unsent = UnsentColumnsOf(input, *schema_);
  const ModeFields* mode = layout.method.empty() ? nullptr : schema_->Find(layout.method);
  if (strict_ && !layout.UnknownColumns(*schema_, mode).empty()) {
    for (std::string& message : unsent) cursor_.AddMessage(std::move(message));
    cursor_.AddMessage(Named(input, "--strict refuses columns the grouping does not use; the input is not grouped"));
    return false;
  }
  for (std::string& message : unsent) warnings_.push_back(std::move(message));
  return true;
}

void CsvSpellSource::Bind(const SchemaInfo& schema, bool strict) {
  schema_ = &schema;
  strict_ = strict;
  for (const auto& layout : layouts_) {
    if (layout) layout->Bind(schema);
  }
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
      if (!problem.empty()) {
        cursor_.AddMessage(Named(input, problem));
      } else if (layouts_[input] && !CheckInTurn(input)) {
        // A header read only now gets the checks the others had before the run.
        layouts_[input].reset();
      }
    }
    if (!layouts_[input]) continue;  // empty, or its problem is recorded
    InputSet& inputs = cursor_.Inputs();
    layout_ = layouts_[input].get();
    reader_ = std::make_unique<CsvReader>(cursor_.File(), inputs.Start(input), delimiters_[input]);
    reader_->ExpectCells(layout_->columns.size());
    reader_->SetMaxRecord(options_.maxLine, "--max-line");
    inputs.Start(input).clear();
    lastBytes_ = 0;
    pending_ = false;
    runOpen_ = false;
    haveLast_ = false;
    recent_.clear();
    spells_.clear();
    // The header row again, from the bytes its reading took.
    if (reader_->Next(record_)) {
      open_ = true;
      if (options_.sort) SortInput();
      return true;
    }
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
    const std::string& cell = record.cells[column];
    if (layout.sentColumns[column] && !cell.empty() && std::memchr(cell.data(), '\0', cell.size())) {
      return "the cell in column " + std::to_string(column + 1) + " (\"" + layout.columns[column] +
             "\") holds a NUL character, where the plug-in would cut its text short";
    }
  }
  for (const CsvLayout::DateColumn& date : layout.dateColumns) {
    const CsvLayout::Field& field = layout.fields[date.field];
    const std::string& cell = record.cells[date.column];
    char compact[8];
    if (cell.empty() || field.date->ToCompact(cell, compact)) continue;
    // The value is shown, cut short and as UTF-8: messages end up in JSON too.
    const std::string shown = cell.substr(0, 64);
    return "the cell in column " + std::to_string(date.column + 1) + " (\"" + layout.columns[date.column] +
           "\") holds \"" + (Utf8Text::IsValid(shown) ? shown : Utf8Text::Repaired(shown)) +
           "\", which is no date of the form " + std::string(field.date->Name()) + " that the column map gives for " +
           field.name;
  }
  return {};
}

void CsvSpellSource::AddRow(CsvBatch& batch, const CsvReader::Record& record) {
  batch.rows.push_back({record.line, batch.cells.size(), record.cells.size()});
  const size_t first = batch.cells.size();
  batch.cells.resize(first + record.cells.size());
  std::pair<size_t, size_t>* cell = batch.cells.data() + first;
  for (const std::string& text : record.cells) {
    *cell++ = {batch.text.size(), text.size()};
    // Wide extracts are mostly empty cells.
    if (!text.empty()) batch.text.append(text);
  }
}

void CsvSpellSource::SortInput() {
  // Half the memory for the rows read, half for the output rows they become.
  sorter_ = std::make_unique<SpillSorter>(options_.sortMemory / 2, options_.spillFolder);
  const CsvLayout& layout = *layout_;
  while (reader_->Next(record_)) {
    const uint64_t bytes = reader_->BytesRead() - lastBytes_;
    lastBytes_ = reader_->BytesRead();
    // Bad rows first, in their order, so that none of them falls inside a spell.
    key_.clear();
    const std::string problem = Check(record_);
    if (!problem.empty()) {
      key_.push_back('\0');
    } else {
      key_.push_back('\1');
      const std::string_view group =
          layout.group == CsvLayout::kNone ? std::string_view() : record_.cells[layout.group];
      // Spells need only lie together, in no order: a hash first sorts them fastest (one the same
      // in every run, so that outputs in the order of spells, such as a trace, are too).
      PutNumber(key_, HashShortString(record_.cells[layout.spellId]) * 31 + HashShortString(group));
      PutText(key_, group);
      PutText(key_, record_.cells[layout.spellId]);
      PutOrder(key_, layout.id == CsvLayout::kNone ? std::string_view() : record_.cells[layout.id]);
    }
    PutNumber(key_, record_.line);
    // The line, the bytes it took, why it cannot be sent, then the cells: their lengths, their texts.
    value_.clear();
    PutNumber(value_, record_.line);
    PutNumber(value_, bytes);
    PutText(value_, problem);
    PutLength(value_, record_.cells.size());
    size_t texts = 0;
    for (const std::string& cell : record_.cells) texts += cell.size();
    size_t at = value_.size();
    value_.resize(at + record_.cells.size() * sizeof(uint32_t) + texts);
    for (const std::string& cell : record_.cells) {
      const uint32_t length = static_cast<uint32_t>(cell.size());
      std::memcpy(value_.data() + at, &length, sizeof length);
      at += sizeof length;
    }
    for (const std::string& cell : record_.cells) {
      std::memcpy(value_.data() + at, cell.data(), cell.size());
      at += cell.size();
    }
    sorter_->Add(key_, value_);
  }
  const int readError = reader_->ReadError();
  reader_.reset();
  cursor_.Close(readError);
  sorter_->Finish();
}

bool CsvSpellSource::NextRecord(CsvBatch& batch) {
  Current& row = current_;
  if (sorter_) {
    std::string_view key, value;
    if (!sorter_->Next(key, value)) {
      sorter_.reset();
      return false;
    }
    row.line = TakeNumber(value);
    batch.bytes += TakeNumber(value);
    row.problem.assign(TakeText(value));
    row.cellCount = TakeLength(value);
    row.cells = value;
    if (row.problem.empty()) {
      key.remove_prefix(1 + sizeof(uint64_t));
      row.group = TakeText(key);
      row.spellId = TakeText(key);
    }
    return true;
  }
  if (!reader_->Next(record_)) {
    batch.bytes += reader_->BytesRead() - lastBytes_;
    const int readError = reader_->ReadError();
    reader_.reset();
    cursor_.Close(readError);
    ReturnedAtAll();
    return false;
  }
  row.line = record_.line;
  row.problem = Check(record_);
  if (row.problem.empty()) {
    row.group = layout_->group == CsvLayout::kNone ? std::string_view() : record_.cells[layout_->group];
    row.spellId = record_.cells[layout_->spellId];
  }
  return true;
}

void CsvSpellSource::AddCurrent(CsvBatch& batch) {
  if (!sorter_) {
    AddRow(batch, record_);
    return;
  }
  // The sorter's cells as they are: the lengths give the offsets, the texts go in at once.
  const uint32_t count = current_.cellCount;
  const char* lengths = current_.cells.data();
  const std::string_view texts = current_.cells.substr(count * sizeof(uint32_t));
  batch.rows.push_back({current_.line, batch.cells.size(), count});
  size_t offset = batch.text.size();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    std::memcpy(&length, lengths + i * sizeof length, sizeof length);
    batch.cells.emplace_back(offset, length);
    offset += length;
  }
  batch.text.append(texts);
}

void CsvSpellSource::Stop(std::string_view spellId, uint64_t first, uint64_t again) {
  stopped_ = cursor_.Inputs().Where(cursor_.Current(), again) + ": " +
             (spellId.empty() ? std::string("this row's spell") : "the spell \"" + std::string(spellId) + "\"") +
             " comes back after other spells (its rows began on line " + std::to_string(first) +
             "): a spell's rows must lie together; give --sort to put the rows of each spell together";
}

bool CsvSpellSource::Returns(const std::string& group, std::string_view spellId, uint64_t line) {
  // A bad row ends the spell before it, but the rows after it are still that spell's.
  if (haveLast_ && lastGroup_ == group && lastSpellId_ == spellId) return false;
  haveLast_ = true;
  lastGroup_ = group;
  lastSpellId_ = spellId;
  const uint64_t hash = absl::HashOf(group, spellId);
  spells_.emplace_back(hash, line);
  // A window small enough to stay in the cache.
  constexpr size_t kRecent = 1 << 14;
  if (recent_.size() >= kRecent) recent_.clear();
  const auto [at, added] = recent_.try_emplace(hash, line);
  if (added) return false;
  Stop(spellId, at->second, line);
  return true;
}

bool CsvSpellSource::ReturnedAtAll() {
  std::vector<std::pair<uint64_t, uint64_t>> spells;
  spells.swap(spells_);
  recent_.clear();
  haveLast_ = false;
  if (!stopped_.empty() || options_.sort) return false;
  std::sort(spells.begin(), spells.end());
  // The earliest spell to come back, and where it began.
  uint64_t first = 0, again = 0;
  for (size_t i = 1; i < spells.size(); ++i) {
    if (spells[i].first != spells[i - 1].first || (again && spells[i].second >= again)) continue;
    size_t begin = i - 1;
    while (begin > 0 && spells[begin - 1].first == spells[i].first) --begin;
    first = spells[begin].second;
    again = spells[i].second;
  }
  if (!again) return false;
  Stop({}, first, again);
  return true;
}

bool CsvSpellSource::Fill(CsvBatch& batch) {
  if (batch.text.capacity() > kShrinkAbove) std::string().swap(batch.text);
  if (batch.output.capacity() > kShrinkAbove) std::string().swap(batch.output);
  batch.text.clear();
  batch.cells.clear();
  batch.rows.clear();
  batch.spells.clear();
  batch.output.clear();
  batch.rowEnds.clear();
  batch.records = 0;
  batch.bytes = 0;
  if (!stopped_.empty()) return false;
  for (;;) {
    if (!open_ && !OpenNext()) return !batch.rows.empty();
    batch.layout = layout_;
    batch.input = cursor_.Current();
    if (!pending_ && !NextRecord(batch)) {
      open_ = false;
      if (!batch.rows.empty() || !stopped_.empty()) break;
      continue;
    }
    pending_ = false;
    std::string problem = current_.problem;
    std::string group = !layout_->method.empty() ? layout_->method
                        : problem.empty()        ? std::string(current_.group)
                                                 : std::string();
    const std::string_view spellId = current_.spellId;
    bool inRun = problem.empty() && runOpen_ && runGroup_ == group && runSpellId_ == spellId;
    if (inRun) {
      size_t limit = LimitOf(group);
      if (runRows_ < limit) {
        // The run's spell is the batch's last: a batch ends only before a new spell.
        AddCurrent(batch);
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
      if (!options_.sort && Returns(group, spellId, current_.line)) break;
      runOpen_ = true;
      runGroup_ = group;
      runSpellId_ = spellId;
      runRows_ = 1;
    } else if (!inRun) {
      runOpen_ = false;
    }
    batch.spells.push_back({batch.rows.size(), 1, std::move(group), std::move(problem)});
    AddCurrent(batch);
  }
  if (reader_) {
    batch.bytes += reader_->BytesRead() - lastBytes_;
    lastBytes_ = reader_->BytesRead();
  }
  batch.records = batch.rows.size();
  return !batch.rows.empty();
}

}  // namespace quorvel::host
