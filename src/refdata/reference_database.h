// The in-memory reference data: validation lists, ranked code lists, rule definitions, trigger
// tables, the procedure combination table and code descriptions. Filled once by Load, read-only
// afterwards, so any number of threads may read it at once. Entries never move, so references
// into it stay valid until the next Load.
#ifndef QUORVEL_REFDATA_REFERENCE_DATABASE_H_
#define QUORVEL_REFDATA_REFERENCE_DATABASE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/string_hash.h"

namespace quorvel {

enum class RuleKind : uint32_t {
  DataItemInList = 0,
  NestedDataItemInList = 1,
  DGVPInList = 2,
  NestedDGVPInList = 3,
  True = 4,
  SumListValues = 5,
  SumDistinctValues = 6,
  RelDataItemInList = 7,
  AllDataItemInList = 8,
  NextDataItemInList = 9,
};

// The name a rule kind has in RuleDefs.csv ("DataItemInList", ...); "" for a number beyond them.
std::string_view RuleKindName(RuleKind kind);

// A code list: code to its integer value (a rank, a level or a weight, by use).
using CodeList = StringMap<int32_t>;
using ValidationList = StringSet;

// Each table entry keeps the line of the deciphered file it was read from (the file's first line,
// a header included, is 1; 0 for an entry not read from a file), so a trace can point at it.
struct Rule {
  RuleKind kind = RuleKind::True;
  std::string dataItem;
  const CodeList* list = nullptr;  // none: nothing is in it
  int32_t first = 0;               // 1-based window
  int32_t last = 0;
  int16_t threshold = 0;
  int32_t line = 0;  // in RuleDefs.csv
};

// All rules of one rule ID, in file order.
using RuleList = std::vector<Rule>;

struct Outcome {
  std::string hrg;
  std::string label;
  const RuleList* rules = nullptr;
  int32_t line = 0;  // in TriggerAndRulesToHrg.csv, or Combination.csv for a combination
};

struct TriggerGroup {
  const RuleList* gate = nullptr;
  std::vector<Outcome> outcomes;
  int32_t line = 0;  // of the group's first row
};

// What one trigger value of one trigger table maps to.
using TriggerEntry = std::vector<TriggerGroup>;
using TriggerTable = StringMap<TriggerEntry>;  // trigger value -> entry
using RuleSet = StringMap<TriggerTable>;       // trigger kind -> table
using CombinationTable = StringMap<std::vector<Outcome>>;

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

// How the loader reads one reference file: whether its first line is a header, and the number of
// fields a row must hold. The first row that holds another number ends the table quietly.
struct TableFormat {
  const char* file;  // the file name without the folder
  uint8_t skipHeader;
  bool atLeast;  // true: fields or more; false: exactly fields
  int32_t fields;

  bool Accepts(int32_t count) const { return atLeast ? count >= fields : count == fields; }
};

// What Load made of one reference file.
struct FileLoadSummary {
  const char* file = "";  // the file name without the folder
  bool opened = false;
  int64_t rows = 0;  // rows with the file's field count, up to the one that ended the table
};

class ReferenceDatabase {
 public:
  // Loads the six files from folder (its text must end with the separator) with key. False when a
  // file could not be opened (the other files are still loaded). Throws LoadError for defective
  // data, leaving the tables as they were at that moment.
  bool Load(const std::string& folder, const std::string& key);

  // The six files in load order.
  static constexpr std::array<const char*, 6> kFileNames = {"ValidationLists.csv.enc", "Lists.csv.enc",
                                                            "RuleDefs.csv.enc",        "TriggerAndRulesToHrg.csv.enc",
                                                            "Combination.csv.enc",     "Code.csv.enc"};
  // How each of them is read, in the same order. Tools that check a folder read by these too, so
  // they stop where Load stops.
  static constexpr std::array<TableFormat, 6> kTableFormats = {{
      {kFileNames[0], 0, false, 2},
      {kFileNames[1], 0, false, 3},
      {kFileNames[2], 0, false, 7},
      {kFileNames[3], 1, true, 8},
      {kFileNames[4], 1, false, 3},
      {kFileNames[5], 0, false, 4},
  }};

  // The rule kind a rule definition's kind column names (matched ignoring letter case); false when
  // it names none, and the loader passes over such a row.
  static bool FindRuleKind(std::string_view name, RuleKind& kind);

  // Look-ups return nullptr when the data has no such entry; none creates one.
  const ValidationList* FindValidationList(std::string_view name) const { return FindIn(validationLists, name); }
  const CodeList* FindList(std::string_view name) const { return FindIn(lists, name); }
  const RuleList* FindRuleList(std::string_view ruleId) const { return FindIn(rules, ruleId); }
  const RuleSet* FindRuleSet(std::string_view name) const { return FindIn(ruleSets, name); }
  // Rule set ruleSet, its trigger table for kind.
  const TriggerTable* FindTriggerTable(std::string_view ruleSet, std::string_view kind) const {
    const RuleSet* set = FindRuleSet(ruleSet);
    return set ? FindIn(*set, kind) : nullptr;
  }
  static const TriggerEntry* FindEntry(const TriggerTable& table, std::string_view value) {
    return FindIn(table, value);
  }
  static const int32_t* FindCode(const CodeList& list, std::string_view code) { return FindIn(list, code); }

  // The rule ID a rule list is stored under, the name of a code list, or "" for one this database
  // does not hold. For traces only: the index behind them is built on first use after a Load, so
  // grouping never pays for it. Safe to call from several threads at once.
  std::string_view RuleIdOf(const RuleList* rules) const;
  std::string_view ListNameOf(const CodeList* list) const;

  StringMap<ValidationList> validationLists;
  StringMap<CodeList> lists;
  StringMap<RuleList> rules;
  StringMap<RuleSet> ruleSets;
  CombinationTable combinations;
  StringMap<std::string> codeDescriptions;

  // Per file, in load order, what the last Load read; a file after a load error keeps opened false.
  std::array<FileLoadSummary, 6> loadSummary;

 private:
  // Names by address, filled once from the tables as they stand.
  struct NameIndex {
    std::once_flag filled;
    boost::unordered_map<const void*, std::string_view> names;
  };
  const NameIndex& Names() const;

  bool ImportValidationLists(const std::string& folder, const std::string& key);
  bool ImportLists(const std::string& folder, const std::string& key);
  bool InputRules(const std::string& folder, const std::string& key);
  bool ImportTriggers(const std::string& folder, const std::string& key);
  bool ImportCombination(const std::string& folder, const std::string& key);
  bool ImportCodes(const std::string& folder, const std::string& key);

  mutable std::unique_ptr<NameIndex> names_ = std::make_unique<NameIndex>();
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_REFERENCE_DATABASE_H_
