#include "host/refdata/refdata_check.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <exception>
#include <numeric>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "host/base/printable_text.h"
#include "host/refdata/folder_digest.h"
#include "refdata/file_description.h"
#include "refdata/method_tables.h"
#include "refdata/plaintext_files.h"
#include "refdata/plaintext_rows.h"

namespace quorvel::host {
namespace {

constexpr size_t kFiles = ReferenceFiles::kCount;
constexpr int64_t kBlock = 8;
constexpr char kSeparator = ',';
// The tables the grouping methods read: their files must hold rows. The code descriptions are
// read by none.
constexpr size_t kTablesWithRows = 5;
// Files that may be empty: the code descriptions alone (a combination file has its header).
constexpr size_t kMayBeEmpty = 5;
// Findings of one kind in one file that are listed; the rest are counted.
constexpr size_t kMostOfAKind = 10;
// A value shown in a message is cut to this many bytes.
constexpr size_t kMostShown = 60;
// Up to this many rows an entry's rows are compared pairwise for repeats; beyond, by a hash.
constexpr size_t kPairwiseRows = 16;
// A table no method reads that holds at most this many rows is likely a misspelling.
constexpr int64_t kFewRows = 10;

using FD = FileDescription;
using View = std::string_view;

std::string Fields(int32_t count) { return std::to_string(count) + (count == 1 ? " field" : " fields"); }

std::string Needed(const FileCheck& file) {
  return std::to_string(file.neededFields) + (file.neededAtLeast ? " or more" : "") + " are needed";
}

// What ended the table, without the line: "a blank line" or "2 fields where 3 are needed".
std::string StopReason(const FileCheck& file) {
  if (file.stopBlank) return "a blank line";
  return Fields(file.stopFields) + " where " + Needed(file);
}

// A text of the data as a message shows it: quoted, escaped, cut when long.
std::string Shown(View text) {
  const bool cut = text.size() > kMostShown;
  return "\"" + PrintableText::Of(text.substr(0, kMostShown)) + (cut ? "...\"" : "\"");
}

// A byte that plain padding never holds: a printable character.
bool IsText(unsigned char c) { return (c > ' ' && c < 0x7F) || c >= 0x80; }
bool IsWhitespace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The kinds of finding, each listed at most kMostOfAKind times per file.
enum Kind : size_t {
  kNoText,
  kBadInteger,
  kNoRule,
  kListTwiceOtherValue,
  kUnknownRuleKind,
  kTriggerRepeat,
  kTriggerRepeatNext,
  kKinds
};

// The names one file defines (lists, rule IDs) and those it refers to in other files, each with
// the line that first names it: what the loader resolves while it reads.
struct Names {
  absl::flat_hash_set<View> defined;
  std::vector<std::pair<View, int64_t>> references;
  absl::flat_hash_set<View> referenced;

  void Refer(View name, int64_t line) {
    // Rows next to each other mostly name the same rule (a gate most of all): no look-up then.
    if (name == last && !references.empty()) return;
    last = name;
    if (referenced.insert(name).second) references.emplace_back(name, line);
  }
  View last;
};

// A trigger row the loader takes: its entry, and what makes it an outcome.
struct TriggerRow {
  uint32_t entry;
  int64_t line;
  View rule, hrg, gate, label;

  auto Outcome() const { return std::tie(rule, hrg, gate, label); }
};

// One file being checked: its description, what the check found, and what later checks need.
struct FileState {
  const FileDescription* description = nullptr;
  FileCheck check;
  Names names;
  std::vector<CheckFinding> findings;
  std::array<size_t, kKinds> counts{};
  std::array<bool, kKinds> errors{};
  bool loadStops = false;  // a value the loader cannot read: it stops here with an error
  // Trigger tables: each one's first line and rows, and every entry's rows.
  absl::flat_hash_map<std::pair<View, View>, std::pair<int64_t, int64_t>> tables;
  absl::flat_hash_map<std::tuple<View, View, View>, uint32_t> entries;
  std::vector<TriggerRow> triggerRows;

  void Add(Kind kind, bool error, int64_t line, std::string what) {
    errors[kind] = error;
    if (++counts[kind] <= kMostOfAKind) findings.push_back({error, check.file, line, std::move(what)});
  }
  void Add(bool error, int64_t line, std::string what) {
    findings.push_back({error, check.file, line, std::move(what)});
  }
  // Says how many of each kind went unlisted.
  void CountTheRest() {
    for (size_t kind = 0; kind < kKinds; ++kind) {
      if (counts[kind] <= kMostOfAKind) continue;
      findings.push_back({errors[kind], check.file, 0,
                          std::to_string(counts[kind] - kMostOfAKind) + " more rows like the " +
                              std::to_string(kMostOfAKind) + " of this kind above"});
    }
  }
};

std::string ColumnName(const FileDescription& file, int32_t column) {
  return "column " + std::to_string(column + 1) + " (" + file.columns[static_cast<size_t>(column)].name + ")";
}

// Every column the loader reads must hold text: a flipped byte deciphers its whole block to
// noise, which lands in a name, a code or a value.
void CheckText(FileState& state, const PlaintextRows& rows) {
  const FileDescription& file = *state.description;
  const bool read = file.index != ReferenceFiles::kCode;  // no grouping method reads the descriptions
  for (int32_t column = 0; column < rows.FieldCount() && column < static_cast<int32_t>(file.columnCount); ++column) {
    if (file.columns[static_cast<size_t>(column)].use == ColumnUse::kUnread) continue;
    const View field = rows.Field(column);
    if (PrintableText::FirstUnprintable(field) == View::npos) continue;
    state.Add(kNoText, read, rows.LineNumber(),
              ColumnName(file, column) + " holds bytes that are no text, " + Shown(field) +
                  ": the row is damaged (a changed byte deciphers its whole 8-byte block to noise)");
    return;
  }
}

// The integer of an integer column, as the loader reads it; false after reporting one it cannot.
bool CheckInteger(FileState& state, const PlaintextRows& rows, int32_t column, int32_t& value) {
  const View text = rows.Field(column);
  if (FD::ReadInteger(text, value)) return true;
  state.Add(kBadInteger, true, rows.LineNumber(),
            ColumnName(*state.description, column) + " holds " + Shown(text) +
                ", which is no integer: the load stops here (" + state.description->loader + " - bad integer)");
  state.loadStops = true;
  return false;
}

// What one row the loader takes defines, refers to and holds, by the file's description.
class RowChecks {
 public:
  explicit RowChecks(FileState& state) : state_(state) {}

  void Check(const PlaintextRows& rows) {
    CheckText(state_, rows);
    switch (state_.description->index) {
      case ReferenceFiles::kValidationLists:
        ValidationListRow(rows);
        break;
      case ReferenceFiles::kLists:
        ListRow(rows);
        break;
      case ReferenceFiles::kRuleDefs:
        RuleRow(rows);
        break;
      case ReferenceFiles::kTriggers:
        TriggerRow(rows);
        break;
      case ReferenceFiles::kCombination:
        if (FD::TakesCombination(rows[FD::Combination::kProcedure])) {
          ReferTo(rows, FD::Combination::kRuleId);
        }
        break;
      default:
        break;
    }
  }

 private:
  void ValidationListRow(const PlaintextRows& rows) {
    // A code twice in one validation list is the same as once: a set is all the list is.
    state_.names.defined.insert(rows[FD::ValidationLists::kList]);
  }

  void ListRow(const PlaintextRows& rows) {
    const View list = rows[FD::Lists::kList];
    const View code = rows[FD::Lists::kCode];
    state_.names.defined.insert(list);
    int32_t value = FD::kNoValue;
    const View text = rows[FD::Lists::kValue];
    if (!text.empty() && !CheckInteger(state_, rows, FD::Lists::kValue, value)) return;
    auto [at, added] = lists_.try_emplace(std::pair(list, code), std::pair(value, rows.LineNumber()));
    if (added) return;
    // The same value again changes nothing.
    const auto [earlier, line] = at->second;
    if (earlier != value) {
      state_.Add(kListTwiceOtherValue, true, rows.LineNumber(),
                 "list " + Shown(list) + " gives code " + Shown(code) + " the value " + std::to_string(value) +
                     " where line " + std::to_string(line) + " gives it " + std::to_string(earlier) +
                     ": the loader keeps the last, and which was meant cannot be told");
    }
    at->second = {value, rows.LineNumber()};
  }

  void RuleRow(const PlaintextRows& rows) {
    const View ruleId = rows[FD::RuleDefs::kRuleId];
    if (ruleId.empty()) return;  // passed over by the loader
    RuleKind kind;
    if (!FD::FindRuleKind(rows[FD::RuleDefs::kKind], kind)) {
      // A header line is passed over the same way, and is no mistake.
      if (rows.LineNumber() > 1) {
        state_.Add(kUnknownRuleKind, false, rows.LineNumber(),
                   "rule " + Shown(ruleId) + " is of the kind " + Shown(rows[FD::RuleDefs::kKind]) +
                       ", which is no rule kind: the loader passes over the row");
      }
      return;
    }
    state_.names.defined.insert(ruleId);
    for (const int32_t column : {FD::RuleDefs::kFirst, FD::RuleDefs::kLast, FD::RuleDefs::kThreshold}) {
      int32_t value = 0;
      if (!rows[column].empty() && !CheckInteger(state_, rows, column, value)) return;
    }
    const View list = rows[FD::RuleDefs::kList];
    if (FD::NamesList(list)) state_.names.Refer(list, rows.LineNumber());
  }

  // Notes the rule a column names; an empty one names no rule at all, which stops the load at
  // this row (it is this file's mistake, not a rule missing from the rules).
  bool ReferTo(const PlaintextRows& rows, int32_t column) {
    if (!rows[column].empty()) {
      state_.names.Refer(rows[column], rows.LineNumber());
      return true;
    }
    state_.Add(kNoRule, true, rows.LineNumber(),
               ColumnName(*state_.description, column) + " is empty, so it names no rule: the load stops here (" +
                   state_.description->loader + " - rule missing from table)");
    state_.loadStops = true;
    return false;
  }

  void TriggerRow(const PlaintextRows& rows) {
    if (!FD::TakesTrigger(rows[FD::Triggers::kHrg])) return;
    const int64_t line = rows.LineNumber();
    if (!ReferTo(rows, FD::Triggers::kRuleId) || !ReferTo(rows, FD::Triggers::kGate)) return;
    const View ruleSet = rows[FD::Triggers::kRuleSet];
    const View kind = FD::TriggerKind(ruleSet, rows[FD::Triggers::kKind]);
    const View value = rows[FD::Triggers::kValue];
    // A table's rows, and an entry's, mostly follow each other: the look-ups are for a change.
    if (!table_ || ruleSet != table_->first.first || kind != table_->first.second) {
      table_ = &*state_.tables.try_emplace(std::pair(ruleSet, kind), std::pair<int64_t, int64_t>(line, 0)).first;
      entry_ = kNoEntry;
    }
    ++table_->second.second;
    if (entry_ == kNoEntry || value != entryValue_) {
      entry_ =
          state_.entries.try_emplace(std::tuple(ruleSet, kind, value), static_cast<uint32_t>(state_.entries.size()))
              .first->second;
      entryValue_ = value;
    }
    state_.triggerRows.push_back({entry_, line, rows[FD::Triggers::kRuleId], rows[FD::Triggers::kHrg],
                                  rows[FD::Triggers::kGate], rows[FD::Triggers::kLabel]});
  }

  static constexpr uint32_t kNoEntry = ~uint32_t{0};

  FileState& state_;
  absl::flat_hash_map<std::pair<View, View>, std::pair<int32_t, int64_t>> lists_;
  // The trigger table and entry of the row before.
  std::pair<const std::pair<View, View>, std::pair<int64_t, int64_t>>* table_ = nullptr;
  uint32_t entry_ = kNoEntry;
  View entryValue_;
};

// Looks at the row that ended the table and every row after it: what the loader never reads must
// be no more than the padding of the last block. Sets file.error when it is more.
void CheckAfterStop(PlaintextRows& rows, FileCheck& file, size_t rowStart, size_t dataEnd) {
  const int64_t lastBlock = static_cast<int64_t>(dataEnd) - kBlock;
  for (bool first = true;; first = false) {
    const int32_t count = rows.FieldCount();
    bool data = count > 1;
    for (int32_t i = 0; i < count && !data; ++i) data = rows.Field(i).find(kSeparator) != View::npos;
    if (!data && count == 1) {
      const View field = rows.Field(0);
      for (size_t j = 0; j < field.size() && !data; ++j) {
        const auto c = static_cast<unsigned char>(field[j]);
        data = IsText(c) || (!IsWhitespace(c) && static_cast<int64_t>(rowStart + j) < lastBlock);
      }
    }
    if (data && first) {
      file.error = "holds " + StopReason(file) + "; this row and the rows after it are not loaded";
      file.errorLine = file.stopLine;
      return;
    }
    if (data) {
      file.error = "holds data after the end of the table (line " + std::to_string(file.stopLine) + ": " +
                   StopReason(file) + "); the rows from line " + std::to_string(file.stopLine) + " on are not loaded";
      file.errorLine = rows.LineNumber();
      return;
    }
    rowStart = rows.Offset();
    if (rows.ReadRow() == 0) return;
  }
}

// Why a file cannot be read, in the check's words.
std::string OpenProblem(const std::string& problem) {
  return problem.starts_with("is ") ? "cannot be opened: it " + problem : problem;
}

// Reads one file's rows as its loader does, checking each; then how the table ends.
void CheckFile(PlaintextFiles::File& text, FileState& state) {
  const FileDescription& description = *state.description;
  FileCheck& file = state.check;
  file.neededFields = description.fields;
  file.neededAtLeast = description.atLeast;
  if (!text.opened) {
    file.error = OpenProblem(text.problem);
    return;
  }
  file.opened = true;
  file.bytes = text.bytes;
  const size_t size = text.text.size();
  PlaintextRows rows(text.text.data(), size, ReaderOptions{description.skipHeader, kSeparator, '"'});
  if (description.skipHeader) {
    View header(text.text.data(), rows.Offset());
    if (header.ends_with('\n')) header.remove_suffix(1);
    if (PrintableText::FirstUnprintable(header) != View::npos) {
      state.Add(true, 1,
                "the header line holds bytes that are no text, " + Shown(header) +
                    ": it is damaged, and the loader passes over it up to its first line feed whatever it holds");
    }
  }
  // About one trigger row per 40 bytes: the rows' records seldom grow.
  if (description.index == ReferenceFiles::kTriggers) state.triggerRows.reserve(size / 40);
  RowChecks checks(state);
  size_t rowStart = 0;  // where the row last read begins
  bool lastRowEnded = true;
  file.lastLine = rows.RowNumber();  // a skipped header is line 1
  for (;;) {
    rowStart = rows.Offset();
    const int32_t count = rows.ReadRow();
    if (description.Accepts(count)) {
      ++file.rows;
      file.lastLine = rows.LineNumber();
      lastRowEnded = rows.RowEndedByLineFeed();
      if (!state.loadStops) checks.Check(rows);
      continue;
    }
    if (count > 0) {
      file.endOfData = false;
      file.stopLine = rows.LineNumber();
      file.stopFields = count;
      file.stopBlank = count == 1 && rows.Field(0).empty();
    }
    break;
  }
  const auto bytes = static_cast<int64_t>(file.bytes);
  const size_t index = description.index;
  // The reader leaves out a last partial block; what it holds is lost.
  if (bytes % kBlock != 0) {
    file.error = "is " + std::to_string(bytes) + " bytes, not a whole number of " + std::to_string(kBlock) +
                 "-byte blocks: it is cut short or damaged, and its last " + std::to_string(bytes % kBlock) +
                 " bytes cannot be read";
    file.errorLine = file.endOfData ? file.lastLine + 1 : file.stopLine;
    return;
  }
  if (bytes == 0 && index < kMayBeEmpty) {
    file.error = std::string("is empty: the ") + description.table + " need it";
    file.errorLine = 1;
    return;
  }
  if (file.endOfData && rows.Offset() > rowStart) {
    // Bytes were read but no row came of them: a last line without a line feed whose last field
    // is empty, which the reader drops.
    file.error =
        "has no line feed at the end of its last line, which ends in an empty field and so is not read: "
        "the file may be cut short";
    file.errorLine = file.lastLine + 1;
    return;
  }
  if (file.endOfData && !lastRowEnded) {
    // Whoever enciphers a file pads it after its last line feed; a row that runs to the end of
    // the data is cut off, or holds the padding.
    file.error = "has no line feed at the end of its last line: the file may be cut short";
    file.errorLine = file.lastLine;
    return;
  }
  if (!file.endOfData) {
    CheckAfterStop(rows, file, rowStart, size);
    // A last row of padding alone is how a whole-block file ends, not a table cut short.
    if (file.error.empty() && !file.stopBlank && static_cast<int64_t>(rowStart) >= bytes - kBlock) {
      file.endOfData = true;
    }
  }
  if (file.error.empty() && file.rows == 0 && index < kTablesWithRows) {
    file.error = std::string("holds no rows: the ") + description.table + " need some";
    file.errorLine = file.endOfData ? file.lastLine + 1 : file.stopLine;
  }
}

// Trigger rows that repeat an earlier row of their entry: the later copy is never the first to
// hold. Next to each other that is only odd; with other rows of the entry between them, those are
// tried after the earlier copy, so the plug-in groups as if the row stood there, which is said
// with the lines of both.
void CheckRepeats(FileState& state) {
  std::vector<TriggerRow>& rows = state.triggerRows;
  // An entry's rows mostly follow each other, and then they are in entry order already.
  auto byEntry = [](const TriggerRow& a, const TriggerRow& b) { return a.entry < b.entry; };
  if (!std::is_sorted(rows.begin(), rows.end(), byEntry)) std::stable_sort(rows.begin(), rows.end(), byEntry);
  auto report = [&state](const TriggerRow& earlier, size_t earlierAt, const TriggerRow& later, size_t laterAt) {
    if (laterAt == earlierAt + 1) {
      state.Add(kTriggerRepeatNext, false, later.line,
                "repeats line " + std::to_string(earlier.line) +
                    ", the row before it in its entry: the copy is never reached");
      return;
    }
    // A copy put ahead of the rows it pre-empts reads just like data shaped so on purpose, which
    // real folders have, so it is warned of, not refused.
    state.Add(kTriggerRepeat, false, earlier.line,
              "is repeated at line " + std::to_string(later.line) + " in the same entry, with " +
                  std::to_string(laterAt - earlierAt - 1) +
                  " other rows of the entry between them, which are tried only after this copy: one of the two is "
                  "in the wrong place, and the plug-in groups as if the row stood here");
  };
  for (size_t begin = 0; begin < rows.size();) {
    size_t end = begin + 1;
    while (end < rows.size() && rows[end].entry == rows[begin].entry) ++end;
    if (end - begin <= kPairwiseRows) {
      for (size_t j = begin + 1; j < end; ++j) {
        for (size_t i = begin; i < j; ++i) {
          if (rows[i].Outcome() != rows[j].Outcome()) continue;
          report(rows[i], i - begin, rows[j], j - begin);
          break;
        }
      }
    } else {
      absl::flat_hash_map<std::tuple<View, View, View, View>, size_t> first;
      for (size_t j = begin; j < end; ++j) {
        auto [at, added] = first.try_emplace(rows[j].Outcome(), j);
        if (added) continue;
        report(rows[at->second], at->second - begin, rows[j], j - begin);
        at->second = j;
      }
    }
    begin = end;
  }
}

// The number of one-byte edits between a and b, or more than most when it is more.
size_t EditDistance(View a, View b, size_t most) {
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > most) return most + 1;
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Trigger tables that no grouping method reads: their rows are loaded and never used.
void CheckTablesRead(FileState& state) {
  std::vector<std::pair<std::pair<View, View>, std::pair<int64_t, int64_t>>> unread;
  for (const auto& table : state.tables) {
    if (!MethodTables::ReadsTable(table.first.first, table.first.second)) unread.push_back(table);
  }
  std::sort(unread.begin(), unread.end(), [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
  for (const auto& [name, where] : unread) {
    const auto [ruleSet, kind] = name;
    std::string what = "rule set " + Shown(ruleSet) + " with trigger kind " + Shown(kind) + " (" +
                       std::to_string(where.second) + (where.second == 1 ? " row" : " rows") +
                       ") is read by no grouping method, so its rows are never used";
    // A few rows under a name one letter or two from a table's the methods read look like a typo.
    for (const MethodTables::Table& known : MethodTables::kTriggerTables) {
      if (where.second <= kFewRows && known.kind == kind && EditDistance(ruleSet, known.ruleSet, 2) <= 2) {
        what += "; a misspelt \"" + std::string(known.ruleSet) + "\"?";
        break;
      }
    }
    state.Add(false, where.first, what);
  }
}

// The first name that file `from` refers to and file `to` does not define, reported on `to`: the
// loader stops there with an error that names `from`, though the cause is usually `to` cut short.
void CheckReferences(std::array<FileState, kFiles>& states, size_t from, size_t to, const char* what) {
  FileCheck& target = states[to].check;
  if (!target.opened || !target.error.empty() || !states[from].check.error.empty()) return;
  // A value the loader cannot read stops it first, and the names after it are never read.
  if (states[to].loadStops || states[from].loadStops) return;
  for (const auto& [name, line] : states[from].names.references) {
    if (states[to].names.defined.contains(name)) continue;
    // A name that is noise is damage of the file that gives it, which CheckText has named.
    if (PrintableText::FirstUnprintable(name) != View::npos) continue;
    target.error = "the data ends without the " + std::string(what) + " " + Shown(name) + " that " +
                   states[from].check.file + " line " + std::to_string(line) +
                   " names, where the load stops: the file may be cut short";
    target.errorLine = target.lastLine;
    return;
  }
}

// Validation lists an input check of a grouping method reads: without one, the check is passed over.
void CheckValidationLists(FileState& state) {
  if (!state.check.error.empty()) return;
  std::string missing;
  size_t count = 0;
  for (const View list : MethodTables::kValidationLists) {
    if (state.names.defined.contains(list)) continue;
    missing += (missing.empty() ? "\"" : ", \"") + std::string(list) + "\"";
    ++count;
  }
  if (count == 0) return;
  state.Add(false, 0,
            std::string(count == 1 ? "has no validation list " : "has no validation lists ") + missing +
                (count == 1 ? ", which an input check of the grouping methods reads: that check is passed over"
                            : ", which input checks of the grouping methods read: those checks are passed over"));
}

}  // namespace

RefdataCheck::Result RefdataCheck::Run(const std::string& folder, const std::string& key,
                                       const std::string& expectDigest) {
  Result result;
  result.folder = folder;
  if (result.folder.empty() || result.folder.back() != '/') result.folder.push_back('/');
  // The digest reads the enciphered files meanwhile (each file's own digest only when a manifest
  // lists them).
  auto digest = [&result, &expectDigest] {
    try {
      FolderFiles files;
      if (ReferenceManifest::Present(result.folder)) {
        files = ReferenceManifest::Read(result.folder);
      } else {
        files.digest = FolderDigest::Compute(result.folder, files.sizes, files.error);
      }
      result.digest = files.digest;
      result.sizes = files.sizes;
      result.pins = ReferenceManifest::Check(result.folder, files, expectDigest);
    } catch (const std::exception& e) {
      result.digest.clear();
      result.pins.problems.push_back({"", std::string("its digest cannot be taken: ") + e.what()});
    }
  };
  std::thread digester;
  try {
    digester = std::thread(digest);
  } catch (const std::system_error&) {
    digest();
  }

  // Read and deciphered as the loader reads them, then each file checked on a thread of its own.
  std::vector<PlaintextFiles::File> texts = PlaintextFiles::Read(result.folder, key, ReferenceFiles::kNames);
  // Told before the rows are split, which unquotes them in place: the texts as the plug-in sees them.
  std::array<View, kFiles> deciphered;
  for (size_t i = 0; i < kFiles; ++i) deciphered[i] = View(texts[i].text.data(), texts[i].text.size());
  const bool noise = FD::WrongKey(deciphered);
  std::array<FileState, kFiles> states;
  auto check = [&texts, &states](size_t i) {
    FileState& state = states[i];
    state.description = &FD::kFiles[i];
    state.check.file = FD::kFiles[i].file;
    try {
      CheckFile(texts[i], state);
      if (i == ReferenceFiles::kTriggers && state.check.error.empty()) {
        CheckRepeats(state);
        CheckTablesRead(state);
      }
    } catch (const std::exception& e) {
      state.check = FileCheck{};
      state.check.file = FD::kFiles[i].file;
      state.check.error = std::string("cannot be checked: ") + e.what();
    }
  };
  std::thread workers[kFiles];
  for (size_t i = 0; i < kFiles; ++i) {
    try {
      workers[i] = std::thread(check, i);
    } catch (const std::system_error&) {
      check(i);
    }
  }
  for (std::thread& worker : workers) {
    if (worker.joinable()) worker.join();
  }
  if (digester.joinable()) digester.join();

  for (size_t i = 0; i < kFiles; ++i) result.files[i] = std::move(states[i].check);
  if (noise) {
    result.keyProblem = FD::kKeyProblem;
    return result;
  }
  for (size_t i = 0; i < kFiles; ++i) states[i].check = result.files[i];
  // In load order, so the first reported is where the load would stop.
  CheckReferences(states, ReferenceFiles::kRuleDefs, ReferenceFiles::kLists, "list");
  CheckReferences(states, ReferenceFiles::kTriggers, ReferenceFiles::kRuleDefs, "rule");
  CheckReferences(states, ReferenceFiles::kCombination, ReferenceFiles::kRuleDefs, "rule");
  CheckValidationLists(states[ReferenceFiles::kValidationLists]);
  for (size_t i = 0; i < kFiles; ++i) {
    result.files[i] = states[i].check;
    states[i].CountTheRest();
    for (CheckFinding& finding : states[i].findings) result.findings.push_back(std::move(finding));
  }
  return result;
}

std::vector<std::string> RefdataCheck::Result::Errors() const {
  std::vector<std::string> errors;
  for (const PinCheck::Problem& problem : pins.problems) errors.push_back(folder + problem.file + ": " + problem.what);
  if (!keyProblem.empty()) {
    errors.push_back(folder + ": " + keyProblem);
    return errors;
  }
  for (const FileCheck& file : files) {
    if (!file.error.empty()) {
      std::string where = folder + file.file;
      if (file.errorLine > 0) where += " line " + std::to_string(file.errorLine);
      errors.push_back(where + ": " + file.error);
    }
    for (const CheckFinding& finding : findings) {
      if (!finding.error || finding.file != file.file) continue;
      std::string where = folder + finding.file;
      if (finding.line > 0) where += " line " + std::to_string(finding.line);
      errors.push_back(where + ": " + finding.what);
    }
  }
  return errors;
}

std::vector<std::string> RefdataCheck::Result::Warnings() const {
  std::vector<std::string> warnings;
  if (!keyProblem.empty()) return warnings;
  for (const CheckFinding& finding : findings) {
    if (finding.error) continue;
    std::string where = folder + finding.file;
    if (finding.line > 0) where += " line " + std::to_string(finding.line);
    warnings.push_back(where + ": " + finding.what);
  }
  return warnings;
}

std::string RefdataCheck::DescribeEnd(const FileCheck& file) {
  if (!file.opened) return "cannot be opened";
  if (file.endOfData) return "read to the end of the data";
  return "ends at line " + std::to_string(file.stopLine) + ": " + StopReason(file);
}

}  // namespace quorvel::host
