// The grouping mode "NCC": Neonatal Critical Care (NCC). A stay is up to 99 episodes, one per day
// of care; each valid day gains the codes derived from gestation, age, weight and discharge and is
// grouped from its dominant "CCAC" code. Days are independent of one another. Read-only once
// prepared, so Process may run on several threads at once for different records.
#ifndef QUORVEL_MODES_CRITICALCARE_NCC_PROCESSOR_H_
#define QUORVEL_MODES_CRITICALCARE_NCC_PROCESSOR_H_

#include <optional>

#include "modes/mode_base.h"
#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace quorvel {

class NCCProcessor : public ModeBase {
 public:
  NCCProcessor();

  // False, with a "PLUGIN" error on the spell, when the mode is not prepared; true otherwise.
  // The spell succeeds unless it carries errors of its own, whatever its days gave.
  bool Process(GroupingRecord& record) const override;

 private:
  struct Bindings {
    std::optional<EpisodeValidator> validator;
    RuleContext ruleContext;
    const CodeList* nccHier = nullptr;
    const TriggerTable* ncc1 = nullptr;  // "NCC1" "CCAC"
  };

  void ResetBindings() override { bindings = Bindings(); }
  // Builds the validator, then binds "Approach", "Site", the list "NCCHier" and rule set "NCC1"
  // table "CCAC"; false at the first one missing (the mode then refuses to group).
  bool Bind(const ReferenceDatabase& referenceData) override;
  static void StoreWeightBand(FieldSet& day);
  bool CheckDay(FieldSet& day) const;
  static void AppendDerivedCodes(FieldSet& day);
  void GroupDay(FieldSet& day) const;
  // Valid without errors, "UZ01Z" with them.
  static void SetVerdict(FieldSet& day);

  Bindings bindings;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_CRITICALCARE_NCC_PROCESSOR_H_
