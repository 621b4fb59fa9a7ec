// The best-practice step: the spell's HRG is looked up in rule set "ABP1" table "HRG7" and the
// HRG of the outcome that holds is appended to "BP". Read-only once bound; one step may serve any
// number of threads, each with its own field set.
#ifndef QUORVEL_MODES_APC_BEST_PRACTICE_STEP_H_
#define QUORVEL_MODES_APC_BEST_PRACTICE_STEP_H_

#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace quorvel {

class BestPracticeStep {
 public:
  // Binds "ABP1" "HRG7"; false, leaving the step unbound (Run then does nothing), when it is
  // absent or ruleContext is not bound.
  bool Bind(const ReferenceDatabase& referenceData, const RuleContext& ruleContext);
  bool IsBound() const { return hrg7 != nullptr; }

  // Sets "GateTriggerField" to "HRG7" and "GateTriggerPos" to "0", then appends to "BP". Does
  // nothing when "HRG" is absent or empty.
  void Run(FieldSet& fieldSet) const;

 private:
  RuleContext ruleContext;
  const TriggerTable* hrg7 = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_APC_BEST_PRACTICE_STEP_H_
