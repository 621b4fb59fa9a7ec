// The rule definitions of the reference data: a rule, and the list of all rules that share one
// rule ID (a RuleList), in file order. A rule's data item is resolved to the field it reads when
// the rule is added, so evaluation never looks a field up by its name. Owned by the
// ReferenceDatabase and read-only once it is loaded; any number of threads may read them.
#ifndef QUORVEL_REFDATA_RULE_LIST_H_
#define QUORVEL_REFDATA_RULE_LIST_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fields/field_registry.h"
#include "refdata/code_list.h"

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

// Kinds that scan a window of positions (First to Last), and kinds that read the threshold.
inline bool RuleKindScansWindow(RuleKind kind) {
  return kind == RuleKind::DataItemInList || kind == RuleKind::NestedDataItemInList ||
         kind == RuleKind::SumListValues || kind == RuleKind::SumDistinctValues || kind == RuleKind::AllDataItemInList;
}
inline bool RuleKindReadsThreshold(RuleKind kind) {
  return kind == RuleKind::NestedDataItemInList || kind == RuleKind::SumListValues ||
         kind == RuleKind::SumDistinctValues;
}

inline constexpr std::string_view kOldSuffix = "Old";

// Each table entry keeps the line of the deciphered file it was read from (the file's first line,
// a header included, is 1; 0 for an entry not read from a file), so a trace can point at it.
struct Rule {
  RuleKind kind = RuleKind::True;
  std::string_view dataItem;       // the field the rule reads, by name
  const CodeList* list = nullptr;  // none: nothing is in it
  int32_t first = 0;               // 1-based window
  int32_t last = 0;
  int16_t threshold = 0;
  int32_t line = 0;  // in RuleDefs.csv

  // Set from dataItem by Resolve, which a database runs on every rule it is given.
  FieldKey field{};                     // the item
  FieldType fieldType = kFieldUntyped;  // its type in the registry
  // The item followed by "Old" (the values before deletion), when the registry knows that name.
  std::optional<FieldId> oldField{};
  bool procedureItem = false;  // the name begins with "Procedure" (dgvpMode applies)
  bool procedure = false;      // the item is "Procedure" itself (code deletion reads it)

  // Resolves dataItem, whose text must outlive the rule, to the fields the rule reads.
  void Resolve();
};

// All rules of one rule ID, in file order.
class RuleList {
 public:
  RuleList() = default;
  explicit RuleList(std::string_view id) : id_(id) {}
  // A list outside any database (its ID ""), each rule resolved.
  RuleList(std::initializer_list<Rule> rules) : rules_(rules) {
    for (Rule& rule : rules_) rule.Resolve();
  }

  // The rule ID the list is stored under ("" for a list made outside a database).
  std::string_view Id() const { return id_; }

  using const_iterator = std::vector<Rule>::const_iterator;
  const_iterator begin() const { return rules_.begin(); }
  const_iterator end() const { return rules_.end(); }
  size_t size() const { return rules_.size(); }
  bool empty() const { return rules_.empty(); }
  const Rule& operator[](size_t i) const { return rules_[i]; }
  const Rule& front() const { return rules_.front(); }
  const Rule& back() const { return rules_.back(); }

  void Add(const Rule& rule) { rules_.push_back(rule); }

 private:
  std::string_view id_;
  std::vector<Rule> rules_;
};

inline void Rule::Resolve() {
  field = FieldRegistry::Key(dataItem);
  fieldType = FieldRegistry::TypeOf(field);
  std::string old(dataItem);
  old += kOldSuffix;
  oldField = FieldRegistry::Find(old);
  procedureItem = dataItem.starts_with("Procedure");
  procedure = dataItem == "Procedure";
}

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_RULE_LIST_H_
