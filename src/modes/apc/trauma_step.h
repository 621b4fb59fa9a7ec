// The multiple trauma step: a primary diagnosis with an outcome in rule set "Core4" table "ICD"
// gives the candidate "TraumaHRG", which the dominant trauma procedure (highest "MTPH" rank) may
// refine through "Core4" "OPCS". Read-only once bound; one step may serve any number of threads,
// each with its own field set.
#ifndef QUORVEL_MODES_APC_TRAUMA_STEP_H_
#define QUORVEL_MODES_APC_TRAUMA_STEP_H_

#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace quorvel {

class TraumaStep {
 public:
  // Binds "Core4" "ICD", "Core4" "OPCS" and the list "MTPH"; false, leaving the step unbound (Run
  // then does nothing), when one is absent or ruleContext is not bound.
  bool Bind(const ReferenceDatabase& referenceData, const RuleContext& ruleContext);
  bool IsBound() const { return icd != nullptr; }

  // Writes "TraumaHRG", "DomTraumaProcedure" and the trigger fields of the last look-up.
  void Run(FieldSet& fieldSet) const;

 private:
  RuleContext ruleContext;
  const TriggerTable* icd = nullptr;
  const TriggerTable* opcs = nullptr;
  const CodeList* mtph = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_APC_TRAUMA_STEP_H_
