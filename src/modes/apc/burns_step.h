// The burns step: the rules of rule set "Core7" table "Default" key "0" give the candidate
// "BurnHRG", refined by the outcome's label through "Core3" "HRG6"; an unspecified burn is
// reported as "UZ15". Read-only once bound; one step may serve any number of threads, each with
// its own field set.
#ifndef QUORVEL_MODES_APC_BURNS_STEP_H_
#define QUORVEL_MODES_APC_BURNS_STEP_H_

#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace quorvel {

class BurnsStep {
 public:
  // Binds the entry "0" of "Core7" "Default" and the table "Core3" "HRG6"; false, leaving the
  // step unbound (Run then does nothing), when one is absent or ruleContext is not bound.
  bool Bind(const ReferenceDatabase& referenceData, const RuleContext& ruleContext);
  bool IsBound() const { return rules != nullptr; }

  void Run(FieldSet& fieldSet) const;

 private:
  RuleContext ruleContext;
  const TriggerEntry* rules = nullptr;
  const TriggerTable* hrg6 = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_APC_BURNS_STEP_H_
