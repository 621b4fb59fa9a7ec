#include "refdata/reference_database.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "refdata/file_description.h"
#include "refdata/plaintext_files.h"
#include "refdata/plaintext_rows.h"

namespace quorvel {
namespace {

// The row being loaded, with the loader's name for error messages.
class Row {
 public:
  Row(const PlaintextRows& rows, const char* loader, const char* file) : rows_(rows), loader_(loader), file_(file) {}

  std::string_view operator[](int32_t column) const { return rows_.Field(column); }
  int32_t Line() const { return static_cast<int32_t>(rows_.LineNumber()); }

  [[noreturn]] void Fail(const std::string& message) const { throw LoadError(message, file_, rows_.RowNumber()); }

  // The column's integer, as FileDescription::ReadInteger reads it; anything else is a load error.
  int32_t Integer(int32_t column) const {
    const std::string_view text = (*this)[column];
    int32_t value = 0;
    if (!FileDescription::ReadInteger(text, value)) {
      Fail(std::string(loader_) + " - bad integer '" + std::string(text) + "'");
    }
    return value;
  }

 private:
  const PlaintextRows& rows_;
  const char* loader_;
  const char* file_;
};

// Hands every row with the file's field count to onRow; the first other row ends the table quietly.
template <typename OnRow>
void ReadTable(PlaintextRows& rows, FileLoadSummary& summary, const FileDescription& file, OnRow&& onRow) {
  const Row row(rows, file.loader, summary.file);
  while (true) {
    const int32_t count = rows.ReadRow();
    if (!file.Accepts(count)) break;
    ++summary.rows;
    onRow(row);
  }
}

// The file texts and the building's working tables are freed by now, but the heap keeps freed
// memory for later allocations, and a host that prepares once would hold it for good: it goes back
// to the system (a few milliseconds on a large folder, beside a load of some hundred).
void GiveBackFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

uint64_t EntryKey(uint32_t tableKey, CodeId code) { return (uint64_t{tableKey} << 32) | code; }

// The name a trigger table is found by: its rule set's length, the rule set and the kind, so that no
// two pairs of names share one, whatever bytes they hold.
void TableName(std::string_view ruleSet, std::string_view kind, std::string& name) {
  const auto length = static_cast<uint32_t>(ruleSet.size());
  name.assign(reinterpret_cast<const char*>(&length), sizeof length);
  name.append(ruleSet).append(kind);
}

}  // namespace

bool ReferenceDatabase::FindRuleKind(std::string_view name, RuleKind& kind) {
  return FileDescription::FindRuleKind(name, kind);
}

// ---------------------------------------------------------------------------------------------
// Loading

bool ReferenceDatabase::Load(const std::string& folder, const std::string& key) {
  Clear();
  std::vector<PlaintextFiles::File> files = PlaintextFiles::Read(folder, key, kFileNames);
  for (size_t i = 0; i < loadSummary.size(); ++i) {
    const std::vector<char>& text = files[i].text;
    const bool controlBytes = FileDescription::StartsAsNoise(std::string_view(text.data(), text.size()));
    loadSummary[i] = FileLoadSummary{kFileNames[i], false, 0, std::move(files[i].problem), text.size(), controlBytes};
  }
  bool ok = true;
  try {
    // Every file is loaded, in order, even after one could not be opened.
    for (size_t i = 0; i < files.size(); ++i) {
      if (!files[i].opened) {
        ok = false;
        continue;
      }
      loadSummary[i].opened = true;
      PlaintextRows rows(files[i].text.data(), files[i].text.size(),
                         ReaderOptions{FileDescription::kFiles[i].skipHeader, ',', '"'});
      ok = Import(i, rows) && ok;
      // The text is no longer needed once its rows are in the tables.
      std::vector<char>().swap(files[i].text);
    }
  } catch (...) {
    // The tables keep what they held when the error was found.
    Finish();
    throw;
  }
  Finish();
  // What only building needs is let go.
  decltype(entryOf_)().swap(entryOf_);
  decltype(outcomeTexts_)().swap(outcomeTexts_);
  std::vector<PendingRow>().swap(triggerRows_);
  std::vector<PendingRow>().swap(combinationRows_);
  GiveBackFreedMemory();
  return ok;
}

bool ReferenceDatabase::Import(size_t file, PlaintextRows& rows) {
  switch (file) {
    case 0:
      return ImportValidationLists(rows);
    case 1:
      return ImportLists(rows);
    case 2:
      return InputRules(rows);
    case 3:
      return ImportTriggers(rows);
    case 4:
      return ImportCombination(rows);
    default:
      return ImportCodes(rows);
  }
}

bool ReferenceDatabase::ImportValidationLists(PlaintextRows& rows) {
  using Columns = FileDescription::ValidationLists;
  ReadTable(rows, loadSummary[0], FileDescription::kFiles[0],
            [&](const Row& row) { AddValidationCode(row[Columns::kList], row[Columns::kCode]); });
  return true;
}

bool ReferenceDatabase::ImportLists(PlaintextRows& rows) {
  using Columns = FileDescription::Lists;
  ReadTable(rows, loadSummary[1], FileDescription::kFiles[1], [&](const Row& row) {
    const int32_t value = row[Columns::kValue].empty() ? FileDescription::kNoValue : row.Integer(Columns::kValue);
    SetListValue(row[Columns::kList], row[Columns::kCode], value);
  });
  return true;
}

bool ReferenceDatabase::InputRules(PlaintextRows& rows) {
  using Columns = FileDescription::RuleDefs;
  Rule working;
  ReadTable(rows, loadSummary[2], FileDescription::kFiles[2], [&](const Row& row) {
    if (row[Columns::kRuleId].empty()) return;
    // Also passes over a header line.
    if (!FileDescription::FindRuleKind(row[Columns::kKind], working.kind)) return;
    working.dataItem = row[Columns::kDataItem];
    if (!row[Columns::kFirst].empty()) working.first = row.Integer(Columns::kFirst);
    if (!row[Columns::kLast].empty()) working.last = row.Integer(Columns::kLast);
    working.threshold = row[Columns::kThreshold].empty()
                            ? 0
                            : static_cast<int16_t>(static_cast<uint16_t>(row.Integer(Columns::kThreshold)));
    working.line = row.Line();
    const std::string_view listName = row[Columns::kList];
    if (FileDescription::NamesList(listName)) {
      working.list = FindList(listName);
      if (!working.list) row.Fail("InputRules - Rule list missing from list database");
    }
    if (working.dataItem == "Diagnosis" && listName.find("_CC") != std::string_view::npos) {
      working.dataItem = "DiagnosisCC";
    } else if (working.dataItem == "EpiDur" && row[4] == "4") {
      working.dataItem = "EpiDurArray";
    }
    AddRule(row[0], working);
  });
  return true;
}

bool ReferenceDatabase::ImportTriggers(PlaintextRows& rows) {
  using Columns = FileDescription::Triggers;
  ReadTable(rows, loadSummary[3], FileDescription::kFiles[3], [&](const Row& row) {
    if (!FileDescription::TakesTrigger(row[Columns::kHrg])) return;
    const RuleList* outcomeRules = FindRuleList(row[Columns::kRuleId]);
    if (!outcomeRules) row.Fail("ImportTriggers  - Rule missing from table");
    const RuleList* gate = FindRuleList(row[Columns::kGate]);
    if (!gate) row.Fail("ImportTriggers - Gate rule missing from table");
    const std::string_view setName = row[Columns::kRuleSet];
    AddTrigger(setName, FileDescription::TriggerKind(setName, row[Columns::kKind]), row[Columns::kValue], outcomeRules,
               row[Columns::kHrg], gate, row[Columns::kLabel], row.Line());
  });
  return true;
}

bool ReferenceDatabase::ImportCombination(PlaintextRows& rows) {
  using Columns = FileDescription::Combination;
  ReadTable(rows, loadSummary[4], FileDescription::kFiles[4], [&](const Row& row) {
    if (!FileDescription::TakesCombination(row[Columns::kProcedure])) return;
    const RuleList* ruleList = FindRuleList(row[Columns::kRuleId]);
    if (!ruleList) row.Fail("ImportCombination - Rule missing from table");
    AddCombination(row[Columns::kProcedure], ruleList, row[Columns::kReplacement], row.Line());
  });
  return true;
}

bool ReferenceDatabase::ImportCodes(PlaintextRows& rows) {
  using Columns = FileDescription::Code;
  ReadTable(rows, loadSummary[5], FileDescription::kFiles[5], [&](const Row& row) {
    if (FileDescription::TakesCode(row[Columns::kType], row[Columns::kCode])) {
      SetCodeDescription(row[Columns::kCode], row[Columns::kDescription]);
    }
  });
  return true;
}

// ---------------------------------------------------------------------------------------------
// Building

const CodeList& ReferenceDatabase::ListNamed(std::string_view name, bool validation) {
  ByName<const CodeList>& byName = validation ? validationListsByName_ : listsByName_;
  auto it = byName.find(name);
  if (it != byName.end()) return *it->second;
  const auto number = static_cast<uint32_t>(lists_.size());
  if (number >= CodeIndex::kMaxTables) throw LoadError("too many lists");
  const std::string_view kept = codes_.Keep(name);
  CodeList& list =
      lists_.emplace_back(codes_, index_, (validation ? CodeIndex::kValidation : CodeIndex::kList) | number, kept);
  byName.emplace(kept, &list);
  return list;
}

void ReferenceDatabase::AddValidationCode(std::string_view list, std::string_view code) {
  const CodeList& validation = ListNamed(list, true);
  index_.Add(codes_.Intern(code), validation.Key(), 0);
}

void ReferenceDatabase::SetListValue(std::string_view list, std::string_view code, int32_t value) {
  const CodeList& named = ListNamed(list, false);
  const CodeId id = codes_.Intern(code);
  index_.Add(id, named.Key(), value);
  // The codes of "Approach" and "Site" are the related codes the rules and code deletion ask about.
  if (named.Name() == "Approach" || named.Name() == "Site") index_.MarkRelated(id);
}

RuleList& ReferenceDatabase::RuleListNamed(std::string_view ruleId) {
  auto it = rulesById_.find(ruleId);
  if (it != rulesById_.end()) return *it->second;
  const std::string_view kept = codes_.Keep(ruleId);
  RuleList& list = ruleLists_.emplace_back(kept);
  rulesById_.emplace(kept, &list);
  rulesChanged_ = true;
  return list;
}

const RuleList& ReferenceDatabase::AddRuleList(std::string_view ruleId) { return RuleListNamed(ruleId); }

const RuleList& ReferenceDatabase::AddRule(std::string_view ruleId, Rule rule) {
  RuleList& list = RuleListNamed(ruleId);
  rule.dataItem = codes_.Keep(rule.dataItem);
  list.Add(rule);
  rulesChanged_ = true;
  return list;
}

// HRGs and labels are kept once each but are no codes: a code's slot is for what the tables say
// about it.
std::string_view ReferenceDatabase::KeepOutcomeText(std::string_view text) {
  if (text.empty()) return std::string_view();
  auto it = outcomeTexts_.find(text);
  if (it != outcomeTexts_.end()) return *it;
  return *outcomeTexts_.insert(codes_.Keep(text)).first;
}

Outcome ReferenceDatabase::MakeOutcome(std::string_view hrg, std::string_view label, const RuleList* rules,
                                       int32_t line) {
  Outcome outcome;
  outcome.hrg = KeepOutcomeText(hrg);
  outcome.label = KeepOutcomeText(label);
  outcome.rules = rules;
  outcome.line = line;
  return outcome;
}

const TriggerTable& ReferenceDatabase::AddTriggerTable(std::string_view ruleSet, std::string_view kind) {
  std::string name;
  TableName(ruleSet, kind, name);
  if (const TriggerTable* table = Find(tablesByName_, name)) return *table;
  const auto number = static_cast<uint32_t>(tables_.size());
  if (number >= CodeIndex::kMaxTables) throw LoadError("too many trigger tables");
  const std::string_view kept = codes_.Keep(name);
  const std::string_view names = kept.substr(sizeof(uint32_t));
  const TriggerTable& table = tables_.emplace_back(codes_, index_, CodeIndex::kTrigger | number, walk_,
                                                   names.substr(0, ruleSet.size()), names.substr(ruleSet.size()));
  tablesByName_.emplace(kept, &table);
  return table;
}

uint32_t ReferenceDatabase::EntryFor(const TriggerTable& table, std::string_view value) {
  const CodeId code = codes_.Intern(value);
  // The code's record gets the entry's place in the walk when the entries are laid out.
  auto [at, created] = entryOf_.try_emplace(EntryKey(table.Key(), code), entryCount_);
  if (created) {
    ++entryCount_;
    triggersChanged_ = true;
  }
  return at->second;
}

void ReferenceDatabase::AddTriggerEntry(std::string_view ruleSet, std::string_view kind, std::string_view value) {
  EntryFor(AddTriggerTable(ruleSet, kind), value);
}

void ReferenceDatabase::AddTrigger(std::string_view ruleSet, std::string_view kind, std::string_view value,
                                   const RuleList* rules, std::string_view hrg, const RuleList* gate,
                                   std::string_view label, int32_t line) {
  // Rows come grouped by rule set and kind, so the table of the last row is usually this one's.
  if (!lastTable_ || lastTable_->RuleSet() != ruleSet || lastTable_->Kind() != kind) {
    lastTable_ = &AddTriggerTable(ruleSet, kind);
  }
  const uint32_t entry = EntryFor(*lastTable_, value);
  triggerRows_.push_back(PendingRow{entry, gate, MakeOutcome(hrg, label, rules, line)});
  triggersChanged_ = true;
}

void ReferenceDatabase::AddCombination(std::string_view code, const RuleList* rules, std::string_view replacement,
                                       int32_t line) {
  const CodeId id = codes_.Intern(code);
  auto [at, created] = entryOf_.try_emplace(EntryKey(CodeIndex::kCombination, id), combinationCount_);
  if (created) {
    index_.Add(id, CodeIndex::kCombination, static_cast<int32_t>(combinationCount_));
    ++combinationCount_;
  }
  combinationRows_.push_back(
      PendingRow{at->second, nullptr, MakeOutcome(replacement, std::string_view(), rules, line)});
  combinationsChanged_ = true;
}

void ReferenceDatabase::SetCodeDescription(std::string_view code, std::string_view description) {
  auto it = codeDescriptions_.find(code);
  if (it == codeDescriptions_.end()) {
    codeDescriptions_.emplace(std::string(code), std::string(description));
  } else {
    it->second.assign(description);
  }
}

// Rows sorted by entry, each entry's rows in the order they were added; the rows of an entry whose
// gate repeats the last group's join that group.
void ReferenceDatabase::LayOutTriggers() {
  std::vector<uint32_t> begin(entryCount_ + 1, 0);
  for (const PendingRow& row : triggerRows_) ++begin[row.entry + 1];
  for (uint32_t e = 0; e < entryCount_; ++e) begin[e + 1] += begin[e];
  std::vector<const PendingRow*> ordered(triggerRows_.size());
  {
    std::vector<uint32_t> next(begin.begin(), begin.end() - 1);
    for (const PendingRow& row : triggerRows_) ordered[next[row.entry]++] = &row;
  }
  outcomes_.clear();
  outcomes_.reserve(ordered.size());
  for (const PendingRow* row : ordered) outcomes_.push_back(row->outcome);
  // Groups first as index ranges: the arrays are complete before any span points into them.
  struct Range {
    const RuleList* gate;
    uint32_t first, count;
    int32_t line;
  };
  std::vector<Range> ranges;
  std::vector<uint32_t> entryGroups(entryCount_ + 1, 0);
  for (uint32_t e = 0; e < entryCount_; ++e) {
    entryGroups[e] = static_cast<uint32_t>(ranges.size());
    const RuleList* lastGate = nullptr;
    bool any = false;
    for (uint32_t r = begin[e]; r < begin[e + 1]; ++r) {
      if (!any || ordered[r]->gate != lastGate) {
        ranges.push_back(Range{ordered[r]->gate, r, 0, ordered[r]->outcome.line});
        lastGate = ordered[r]->gate;
        any = true;
      }
      ++ranges.back().count;
    }
  }
  entryGroups[entryCount_] = static_cast<uint32_t>(ranges.size());
  groups_.clear();
  groups_.reserve(ranges.size());
  for (const Range& range : ranges) {
    groups_.push_back(
        TriggerGroup{range.gate, CombinationEntry(outcomes_.data() + range.first, range.count), range.line});
  }
  std::vector<uint32_t> offsets;
  walk_.Build(groups_, entryGroups, ruleSteps_, offsets);
  // Every trigger value's record gets its entry's place in the walk, replacing an earlier one.
  for (const auto& [key, entry] : entryOf_) {
    const auto tableKey = static_cast<uint32_t>(key >> 32);
    if ((tableKey & CodeIndex::kKindMask) != CodeIndex::kTrigger) continue;
    index_.Add(static_cast<CodeId>(key), tableKey, static_cast<int32_t>(offsets[entry]));
  }
}

void ReferenceDatabase::LayOutCombinations() {
  std::vector<uint32_t> begin(combinationCount_ + 1, 0);
  for (const PendingRow& row : combinationRows_) ++begin[row.entry + 1];
  for (uint32_t e = 0; e < combinationCount_; ++e) begin[e + 1] += begin[e];
  combinationOutcomes_.assign(combinationRows_.size(), Outcome());
  {
    std::vector<uint32_t> next(begin.begin(), begin.end() - 1);
    for (const PendingRow& row : combinationRows_) combinationOutcomes_[next[row.entry]++] = row.outcome;
  }
  combinationEntries_.clear();
  combinationEntries_.reserve(combinationCount_);
  for (uint32_t e = 0; e < combinationCount_; ++e) {
    combinationEntries_.emplace_back(combinationOutcomes_.data() + begin[e], begin[e + 1] - begin[e]);
  }
}

// Every rule list's steps side by side, in the order the lists were made.
void ReferenceDatabase::LayOutRules() {
  size_t count = 0;
  for (const RuleList& list : ruleLists_) {
    for (const Rule& rule : list) count += rule.kind != RuleKind::True;
  }
  ruleSteps_.clear();
  ruleSteps_.reserve(count);
  // Rules read few distinct items, each resolved once.
  absl::flat_hash_map<std::string_view, RuleStep, StringHash, StringEqual> items;
  for (const RuleList& list : ruleLists_) {
    for (const Rule& rule : list) {
      if (rule.kind == RuleKind::True) continue;
      auto [at, created] = items.try_emplace(rule.dataItem);
      if (created) at->second = RuleStep::ForItem(rule.dataItem);
      ruleSteps_.push_back(rule.Step(at->second));
    }
  }
  size_t at = 0;
  for (RuleList& list : ruleLists_) {
    size_t own = 0;
    for (const Rule& rule : list) own += rule.kind != RuleKind::True;
    list.SetSteps(std::span<const RuleStep>(ruleSteps_.data() + at, own));
    at += own;
  }
}

void ReferenceDatabase::Finish() {
  if (rulesChanged_) {
    LayOutRules();
    // The walk keeps where each list's steps are.
    triggersChanged_ = true;
  }
  rulesChanged_ = false;
  if (triggersChanged_) LayOutTriggers();
  if (combinationsChanged_) LayOutCombinations();
  triggersChanged_ = false;
  combinationsChanged_ = false;
  codes_.Compact();
  index_.Build();
}

void ReferenceDatabase::Clear() {
  index_.Clear();
  lists_.clear();
  listsByName_.clear();
  validationListsByName_.clear();
  ruleLists_.clear();
  rulesById_.clear();
  tables_.clear();
  tablesByName_.clear();
  lastTable_ = nullptr;
  triggerRows_.clear();
  combinationRows_.clear();
  entryOf_.clear();
  outcomeTexts_.clear();
  entryCount_ = 0;
  combinationCount_ = 0;
  triggersChanged_ = false;
  combinationsChanged_ = false;
  walk_.Clear();
  ruleSteps_.clear();
  rulesChanged_ = false;
  groups_.clear();
  outcomes_.clear();
  combinationEntries_.clear();
  combinationOutcomes_.clear();
  codeDescriptions_.clear();
  codes_.Clear();
}

// ---------------------------------------------------------------------------------------------
// Look-ups and inventories

const TriggerTable* ReferenceDatabase::FindTriggerTable(std::string_view ruleSet, std::string_view kind) const {
  std::string name;
  TableName(ruleSet, kind, name);
  const TriggerTable* table = Find(tablesByName_, name);
  if (watching_) [[unlikely]] {
    if (!table) NoteMiss("trigger table", ruleSet, kind);
    NoteLookUp("trigger table", ruleSet, kind);
  }
  return table;
}

void ReferenceDatabase::NoteLookUp(const char* kind, std::string_view name, std::string_view triggerKind) const {
  if (!lookUps_) return;
  std::string& noted = lookUps_->emplace_back(kind);
  noted.append(" ").append(name);
  if (!triggerKind.empty()) noted.append(" ").append(triggerKind);
}

void ReferenceDatabase::NoteMiss(const char* kind, std::string_view name, std::string_view triggerKind) const {
  const std::string_view what = kind;
  const char* file = what == "list" ? kFileNames[1] : what == "rule" ? kFileNames[2] : kFileNames[3];
  lastMiss_.assign(file).append(" has no ").append(kind).append(" \"").append(name).append("\"");
  if (!triggerKind.empty()) lastMiss_.append(" with trigger kind \"").append(triggerKind).append("\"");
}

template <typename T>
std::vector<const T*> ReferenceDatabase::Sorted(const ByName<T>& map) {
  std::vector<std::pair<std::string_view, const T*>> named(map.begin(), map.end());
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const T*> sorted;
  sorted.reserve(named.size());
  for (const auto& [name, value] : named) sorted.push_back(value);
  return sorted;
}

std::vector<const ValidationList*> ReferenceDatabase::ValidationLists() const { return Sorted(validationListsByName_); }
std::vector<const CodeList*> ReferenceDatabase::Lists() const { return Sorted(listsByName_); }
std::vector<const RuleList*> ReferenceDatabase::RuleLists() const { return Sorted(rulesById_); }

std::vector<const TriggerTable*> ReferenceDatabase::TriggerTables() const {
  std::vector<const TriggerTable*> tables;
  for (const TriggerTable& table : tables_) tables.push_back(&table);
  std::sort(tables.begin(), tables.end(), [](const TriggerTable* a, const TriggerTable* b) {
    return std::pair(a->RuleSet(), a->Kind()) < std::pair(b->RuleSet(), b->Kind());
  });
  return tables;
}

ReferenceDatabase::Sizes ReferenceDatabase::Count() const {
  Sizes sizes;
  sizes.validationLists = validationListsByName_.size();
  sizes.lists = listsByName_.size();
  sizes.listCodes = index_.Count(CodeIndex::kList);
  sizes.ruleIds = rulesById_.size();
  std::vector<std::string_view> sets;
  for (const TriggerTable& table : tables_) sets.push_back(table.RuleSet());
  std::sort(sets.begin(), sets.end());
  sizes.ruleSets = static_cast<size_t>(std::unique(sets.begin(), sets.end()) - sets.begin());
  sizes.triggerTables = tables_.size();
  sizes.triggerValues = walk_.Entries();
  sizes.combinationCodes = combinationEntries_.size();
  sizes.codeDescriptions = codeDescriptions_.size();
  return sizes;
}

size_t ReferenceDatabase::HeldBytes() const {
  size_t rules = 0;
  for (const RuleList& list : ruleLists_) rules += sizeof(RuleList) + list.size() * sizeof(Rule);
  rules += ruleSteps_.capacity() * sizeof(RuleStep);
  return codes_.HeldBytes() + lists_.size() * sizeof(CodeList) + rules + tables_.size() * sizeof(TriggerTable) +
         walk_.HeldBytes() + groups_.capacity() * sizeof(TriggerGroup) + outcomes_.capacity() * sizeof(Outcome) +
         combinationEntries_.capacity() * sizeof(CombinationEntry) + combinationOutcomes_.capacity() * sizeof(Outcome);
}

}  // namespace quorvel
