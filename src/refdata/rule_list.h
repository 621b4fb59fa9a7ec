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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fields/field_registry.h"
#include "refdata/code_list.h"

namespace quorvel {

enum class RuleKind : uint8_t {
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

struct Rule;

// A rule as evaluation reads it, in 32 bytes: its kind, the field it reads, resolved, and its
// operands, so that a trigger entry can keep the rules of its groups and outcomes beside them and
// a look-up reads the rules it tries in the lines it reads anyway.
struct RuleStep {
  static constexpr uint8_t kKnownField = 1;     // field holds the item's id
  static constexpr uint8_t kKnownOld = 2;       // oldField holds the id of the item followed by "Old"
  static constexpr uint8_t kProcedureItem = 4;  // the name begins with "Procedure" (dgvpMode applies)

  RuleKind kind = RuleKind::True;
  uint8_t fieldType = kFieldUntyped;  // the item's FieldType in the registry
  uint8_t flags = 0;
  FieldId field{};
  FieldId oldField{};
  int16_t threshold = 0;
  int32_t first = 0;  // 1-based window
  int32_t last = 0;
  const CodeList* list = nullptr;  // none: nothing is in it
  // The rule itself, for the names a field the registry does not know is read by.
  const Rule* rule = nullptr;

  // The item as a field set finds it.
  FieldKey Field() const;
  // A step's fields that its item decides (field, type and flags), the rest left as they start.
  static RuleStep ForItem(std::string_view item);
};
static_assert(sizeof(RuleStep) == 32, "a rule step is half a cache line");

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

  // Whether the item is "Procedure" itself (code deletion reads it).
  bool IsProcedure() const { return dataItem == "Procedure"; }
  // The rule as evaluation reads it, its item looked up in the registry (a database lays out the
  // steps of its rules once, so that grouping never does this).
  RuleStep Step() const { return Step(RuleStep::ForItem(dataItem)); }
  // The same with what ForItem gives for the rule's item.
  RuleStep Step(RuleStep item) const;
};

// All rules of one rule ID, in file order.
class RuleList {
 public:
  RuleList() = default;
  explicit RuleList(std::string_view id) : id_(id) {}
  // A list outside any database (its ID "").
  RuleList(std::initializer_list<Rule> rules) : rules_(rules) {}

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

  void Add(const Rule& rule) {
    rules_.push_back(rule);
    laidOut_ = false;
  }

  // The rules as evaluation reads them, in order, those of kind True (which hold and read nothing)
  // left out; false until the database that holds the list lays its rules out, and after a rule is
  // added.
  bool LaidOut() const { return laidOut_; }
  std::span<const RuleStep> Steps() const { return {steps_, stepCount_}; }
  void SetSteps(std::span<const RuleStep> steps) {
    steps_ = steps.data();
    stepCount_ = static_cast<uint32_t>(steps.size());
    laidOut_ = true;
  }

 private:
  std::string_view id_;
  std::vector<Rule> rules_;
  const RuleStep* steps_ = nullptr;
  uint32_t stepCount_ = 0;
  bool laidOut_ = false;
};

inline RuleStep RuleStep::ForItem(std::string_view item) {
  RuleStep step;
  const FieldKey key = FieldRegistry::Key(item);
  step.fieldType = static_cast<uint8_t>(FieldRegistry::TypeOf(key));
  if (key.id) {
    step.flags |= kKnownField;
    step.field = *key.id;
  }
  std::string old(item);
  old += kOldSuffix;
  if (const std::optional<FieldId> oldField = FieldRegistry::Find(old)) {
    step.flags |= kKnownOld;
    step.oldField = *oldField;
  }
  if (item.starts_with("Procedure")) step.flags |= kProcedureItem;
  return step;
}

inline RuleStep Rule::Step(RuleStep item) const {
  item.kind = kind;
  item.threshold = threshold;
  item.first = first;
  item.last = last;
  item.list = list;
  item.rule = this;
  return item;
}

inline FieldKey RuleStep::Field() const {
  if (flags & kKnownField) return FieldKey{FieldName(field).Name(), field};
  return FieldKey{rule->dataItem, std::nullopt};
}

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_RULE_LIST_H_
