// The in-memory reference data: validation lists, ranked code lists, rule definitions, trigger
// tables, the procedure combination table and code descriptions. Every code text gets a dense id
// when it is loaded; what the tables say about a code is one short record per code id, and the
// trigger entries, groups and outcomes lie in flat arrays. Filled once by Load (or, in tests, by the
// building calls and Finish), read-only afterwards, so any number of threads may read it at once.
// References into it stay valid until the next Load.
#ifndef QUORVEL_REFDATA_REFERENCE_DATABASE_H_
#define QUORVEL_REFDATA_REFERENCE_DATABASE_H_

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/string_hash.h"
#include "refdata/code_dictionary.h"
#include "refdata/code_index.h"
#include "refdata/code_list.h"
#include "refdata/reference_files.h"
#include "refdata/rule_list.h"
#include "refdata/trigger_table.h"

namespace quorvel {

// Raised by Load for reference data that cannot be used; carries the message for the host and,
// for tools, the file and row it was found in.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  LoadError(const std::string& message, std::string file, int64_t row)
      : std::runtime_error(message), file_(std::move(file)), row_(row) {}

  const std::string& File() const { return file_; }  // "" when unknown
  int64_t Row() const { return row_; }               // 1-based, 0 when unknown

 private:
  std::string file_;
  int64_t row_ = 0;
};

// What Load made of one reference file.
struct FileLoadSummary {
  const char* file = "";  // the file name without the folder
  bool opened = false;
  int64_t rows = 0;     // rows with the file's field count, up to the one that ended the table
  std::string problem;  // why the file could not be read ("is missing", ...), "" when it was
  uint64_t bytes = 0;   // deciphered bytes read
  // Its first deciphered bytes start as noise (FileDescription::StartsAsNoise), as a file
  // deciphered with another key almost surely does.
  bool controlBytes = false;
};

class ReferenceDatabase {
 public:
  ReferenceDatabase() = default;
  ReferenceDatabase(const ReferenceDatabase&) = delete;
  ReferenceDatabase& operator=(const ReferenceDatabase&) = delete;

  // Loads the six files from folder (its text must end with the separator) with key. False when a
  // file could not be opened (the other files are still loaded). Throws LoadError for defective
  // data, leaving the tables as they were at that moment. The files are read and deciphered on
  // several threads when they are large, all joined before Load returns; the tables are built in
  // file order.
  bool Load(const std::string& folder, const std::string& key);

  // The six files in load order.
  static constexpr const std::array<const char*, 6>& kFileNames = ReferenceFiles::kNames;
  // As FileDescription::FindRuleKind, which the loader reads rule definitions by.
  static bool FindRuleKind(std::string_view name, RuleKind& kind);

  // Look-ups return nullptr when the data has no such entry; none creates one.
  const ValidationList* FindValidationList(std::string_view name) const {
    const ValidationList* found = Find(validationListsByName_, name);
    if (lookUps_) [[unlikely]]
      NoteLookUp("validation list", name, {});
    return found;
  }
  const CodeList* FindList(std::string_view name) const { return Noted(Find(listsByName_, name), "list", name); }
  const RuleList* FindRuleList(std::string_view ruleId) const {
    return Noted(Find(rulesById_, ruleId), "rule", ruleId);
  }
  // Rule set ruleSet, its trigger table for kind.
  const TriggerTable* FindTriggerTable(std::string_view ruleSet, std::string_view kind) const;
  const CombinationTable& Combinations() const { return combinations_; }
  // value and code: a std::string_view, or a field's Text (whose code id is remembered).
  template <typename K>
  static const TriggerEntry* FindEntry(const TriggerTable& table, const K& value) {
    return table.Find(value);
  }
  template <typename K>
  static const int32_t* FindCode(const CodeList& list, const K& code) {
    return list.Find(code);
  }

  // While watching, the look-ups of a list, a rule or a trigger table by name remember the last one
  // they did not find (a validation list is optional, so its absence is not remembered): how a
  // mode that could not bind says what it lacked. Watching writes to the database, so it is only
  // for a database that one thread alone uses (a preparation binding its modes).
  void WatchMisses(bool watch) const {
    watching_ = watch;
    lastMiss_.clear();
  }
  // What the last missed look-up wanted, as "<file> has no <kind> "<name>"", or "".
  const std::string& LastMiss() const { return lastMiss_; }
  // While lookUps is set, every look-up by name, found or not, is added to it as "<kind> <name>"
  // ("trigger table Core1 ICD", "validation list SEX"): what a preparation reads, for the test that
  // holds the names the integrity check knows to the modes. Only for a database one thread uses.
  void RecordLookUps(std::vector<std::string>* lookUps) const {
    lookUps_ = lookUps;
    watching_ = lookUps != nullptr;
  }

  // Every code text the tables hold, and what they say about each.
  const CodeDictionary& Codes() const { return codes_; }
  const CodeIndex& Index() const { return index_; }

  // The rule ID a rule list is stored under, the name of a code list, or "" for nullptr.
  static std::string_view RuleIdOf(const RuleList* rules) { return rules ? rules->Id() : std::string_view(); }
  static std::string_view ListNameOf(const CodeList* list) { return list ? list->Name() : std::string_view(); }

  // What the tables hold, for tools and tests: in name order, each table with its name.
  std::vector<const ValidationList*> ValidationLists() const;
  std::vector<const CodeList*> Lists() const;
  std::vector<const RuleList*> RuleLists() const;
  std::vector<const TriggerTable*> TriggerTables() const;
  const std::map<std::string, std::string, std::less<>>& CodeDescriptions() const { return codeDescriptions_; }
  struct Sizes {
    size_t validationLists = 0, lists = 0, listCodes = 0, ruleIds = 0, ruleSets = 0, triggerTables = 0,
           triggerValues = 0, combinationCodes = 0, codeDescriptions = 0;
  };
  Sizes Count() const;
  // Memory the tables hold, in bytes (for the benchmarks).
  size_t HeldBytes() const;

  // Building, for the loaders and for tests that make a database in memory. Nothing added is found
  // until Finish, which may be called again after further additions.
  void AddValidationCode(std::string_view list, std::string_view code);
  // The list (or validation list) of name, created empty on first use.
  const CodeList& AddList(std::string_view name) { return ListNamed(name, false); }
  const ValidationList& AddValidationList(std::string_view name) { return ListNamed(name, true); }
  // Sets code's value in list (created on first use); a later value replaces an earlier one.
  void SetListValue(std::string_view list, std::string_view code, int32_t value);
  // Appends rule to the list of ruleId (created on first use), resolving its data item; the names
  // are copied. Returns that list.
  const RuleList& AddRule(std::string_view ruleId, Rule rule);
  const RuleList& AddRuleList(std::string_view ruleId);
  // The trigger table kind of rule set ruleSet, created empty on first use; an entry of it for
  // value, created without groups on first use.
  const TriggerTable& AddTriggerTable(std::string_view ruleSet, std::string_view kind);
  void AddTriggerEntry(std::string_view ruleSet, std::string_view kind, std::string_view value);
  // One trigger row: the outcome (hrg, label, rules) of entry value of rule set ruleSet, table
  // kind, appended to the entry's last group when that group has gate, else to a new group.
  void AddTrigger(std::string_view ruleSet, std::string_view kind, std::string_view value, const RuleList* rules,
                  std::string_view hrg, const RuleList* gate, std::string_view label, int32_t line);
  // One combination row: code is replaced by replacement when rules hold.
  void AddCombination(std::string_view code, const RuleList* rules, std::string_view replacement, int32_t line);
  void SetCodeDescription(std::string_view code, std::string_view description);
  void Finish();
  void Clear();

  // Per file, in load order, what the last Load read; a file after a load error keeps opened false.
  std::array<FileLoadSummary, 6> loadSummary;

 private:
  template <typename T>
  using ByName = absl::flat_hash_map<std::string_view, T*, StringHash, StringEqual>;

  // A trigger or combination row until Finish lays the rows out.
  struct PendingRow {
    uint32_t entry;
    const RuleList* gate;  // none for a combination
    Outcome outcome;
  };

  template <typename T>
  static const T* Find(const ByName<T>& map, std::string_view name) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
  }
  template <typename T>
  const T* Noted(const T* found, const char* kind, std::string_view name) const {
    if (watching_) [[unlikely]] {
      if (!found) NoteMiss(kind, name, {});
      NoteLookUp(kind, name, {});
    }
    return found;
  }
  void NoteMiss(const char* kind, std::string_view name, std::string_view triggerKind) const;
  void NoteLookUp(const char* kind, std::string_view name, std::string_view triggerKind) const;
  template <typename T>
  static std::vector<const T*> Sorted(const ByName<T>& map);
  const CodeList& ListNamed(std::string_view name, bool validation);
  RuleList& RuleListNamed(std::string_view ruleId);
  Outcome MakeOutcome(std::string_view hrg, std::string_view label, const RuleList* rules, int32_t line);
  std::string_view KeepOutcomeText(std::string_view text);
  uint32_t EntryFor(const TriggerTable& table, std::string_view value);
  void LayOutRules();
  void LayOutTriggers();
  void LayOutCombinations();

  // The loader of file number file (in load order).
  bool Import(size_t file, class PlaintextRows& rows);
  bool ImportValidationLists(class PlaintextRows& rows);
  bool ImportLists(class PlaintextRows& rows);
  bool InputRules(class PlaintextRows& rows);
  bool ImportTriggers(class PlaintextRows& rows);
  bool ImportCombination(class PlaintextRows& rows);
  bool ImportCodes(class PlaintextRows& rows);

  CodeDictionary codes_;
  CodeIndex index_{codes_};
  std::deque<CodeList> lists_;  // lists and validation lists; entries never move
  ByName<const CodeList> listsByName_;
  ByName<const CodeList> validationListsByName_;
  std::deque<RuleList> ruleLists_;
  ByName<RuleList> rulesById_;
  std::deque<TriggerTable> tables_;
  ByName<const TriggerTable> tablesByName_;  // by TableName
  const TriggerTable* lastTable_ = nullptr;

  // Trigger entries and combinations, laid out by Finish from their rows.
  std::vector<PendingRow> triggerRows_;
  std::vector<PendingRow> combinationRows_;
  absl::flat_hash_map<uint64_t, uint32_t> entryOf_;  // (table key, code) -> entry, while building
  absl::flat_hash_set<std::string_view, StringHash, StringEqual> outcomeTexts_;  // while building
  uint32_t entryCount_ = 0;
  uint32_t combinationCount_ = 0;
  bool triggersChanged_ = false;
  bool rulesChanged_ = false;
  bool combinationsChanged_ = false;
  std::vector<RuleStep> ruleSteps_;  // each rule list's, side by side
  TriggerWalk walk_;
  std::vector<TriggerGroup> groups_;
  std::vector<Outcome> outcomes_;
  std::vector<CombinationEntry> combinationEntries_;
  std::vector<Outcome> combinationOutcomes_;
  CombinationTable combinations_{codes_, index_, CodeIndex::kCombination, combinationEntries_};

  std::map<std::string, std::string, std::less<>> codeDescriptions_;

  mutable bool watching_ = false;
  mutable std::vector<std::string>* lookUps_ = nullptr;
  mutable std::string lastMiss_;
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_REFERENCE_DATABASE_H_
