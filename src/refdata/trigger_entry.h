// What one trigger value of one trigger table maps to: its groups of outcomes in file order, each
// group with its gate, each outcome with its HRG, label and rule list (Outcome, TriggerGroup), and
// beside the entry its walk, the same groups as evaluation reads them: each group's gate and
// outcome count and each outcome's rule list, as the place of its rules among the database's rule
// steps (each rule list's steps lie together, once for all the entries that use it), so a look-up
// reads the lines that follow the entry and the rules it tries, and no group, outcome or rule list
// object until it has found its outcome. The HRG and label texts stay out of the walk, in the
// outcomes. Read-only once built; any number of threads may read it.
#ifndef QUORVEL_REFDATA_TRIGGER_ENTRY_H_
#define QUORVEL_REFDATA_TRIGGER_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>

#include "refdata/rule_list.h"

namespace quorvel {

struct Outcome {
  std::string_view hrg;
  std::string_view label;
  const RuleList* rules = nullptr;
  int32_t line = 0;  // in TriggerAndRulesToHrg.csv, or Combination.csv for a combination
};

struct TriggerGroup {
  const RuleList* gate = nullptr;
  std::span<const Outcome> outcomes;
  int32_t line = 0;  // of the group's first row
};

// What one procedure of the combination table maps to: its outcomes in order.
using CombinationEntry = std::span<const Outcome>;

class TriggerEntry {
 public:
  // A rule list of the walk: where its steps begin among the database's rule steps, and how many
  // (rules of kind True, which hold and read nothing, are left out); a missing list is false.
  struct Rules {
    static constexpr uint32_t kMissing = 1u << 31;

    uint32_t begin = 0;
    uint32_t count = 0;  // kMissing for a missing list

    bool Missing() const { return count == kMissing; }
  };
  // A group of the walk, followed by the rule lists of its outcomes.
  struct GroupStep {
    Rules gate;
    uint32_t outcomes = 0;

    const Rules* Outcomes() const { return std::launder(reinterpret_cast<const Rules*>(this + 1)); }
    const GroupStep* Next() const { return std::launder(reinterpret_cast<const GroupStep*>(Outcomes() + outcomes)); }
  };

  TriggerEntry() = default;
  TriggerEntry(const TriggerGroup* groups, uint32_t count, const Outcome* outcomes, const RuleStep* steps)
      : groups_(groups), outcomes_(outcomes), steps_(steps), count_(count) {}

  // The groups, in file order.
  const TriggerGroup* data() const { return groups_; }
  const TriggerGroup* begin() const { return groups_; }
  const TriggerGroup* end() const { return groups_ + count_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const TriggerGroup& operator[](size_t i) const { return groups_[i]; }
  const TriggerGroup& front() const { return groups_[0]; }
  const TriggerGroup& back() const { return groups_[count_ - 1]; }

  // The first outcome of the first group: the outcomes of all the groups lie in order from it.
  const Outcome* Outcomes() const { return outcomes_; }
  // The first group of the walk, which follows the entry.
  const GroupStep* Walk() const { return std::launder(reinterpret_cast<const GroupStep*>(this + 1)); }
  // The steps of a rule list of the walk.
  std::span<const RuleStep> StepsOf(const Rules& rules) const { return {steps_ + rules.begin, rules.count}; }

 private:
  const TriggerGroup* groups_ = nullptr;
  const Outcome* outcomes_ = nullptr;
  const RuleStep* steps_ = nullptr;
  uint32_t count_ = 0;
};

static_assert(sizeof(TriggerEntry) % alignof(TriggerEntry::GroupStep) == 0 &&
                  sizeof(TriggerEntry::GroupStep) % alignof(TriggerEntry::Rules) == 0 &&
                  alignof(TriggerEntry::GroupStep) == alignof(TriggerEntry::Rules),
              "the walk's steps follow each other without padding");

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_TRIGGER_ENTRY_H_
