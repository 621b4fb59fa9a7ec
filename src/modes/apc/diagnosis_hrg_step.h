// The diagnosis HRG step: derives the candidate "DiagHRG" from the primary diagnosis through rule
// set "Core1" table "ICD" and reports the primary diagnosis coding errors ("UZ01" to "UZ04",
// "UZ15"). Read-only once bound; one step may serve any number of threads, each with its own
// field set.
#ifndef QUORVEL_MODES_APC_DIAGNOSIS_HRG_STEP_H_
#define QUORVEL_MODES_APC_DIAGNOSIS_HRG_STEP_H_

#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace quorvel {

class DiagnosisHrgStep {
 public:
  // Binds "Core1" "ICD" and copies ruleContext; false, leaving the step unbound (Run then does
  // nothing), when the table is absent or ruleContext is not bound.
  bool Bind(const ReferenceDatabase& referenceData, const RuleContext& ruleContext);
  bool IsBound() const { return icd != nullptr; }

  // Sets "GateTriggerField"/"GateTriggerPos" to the primary diagnosis, then "DiagHRG" (unless
  // already present) from the first outcome that holds. Does nothing without diagnoses.
  void Run(FieldSet& fieldSet) const;

 private:
  RuleContext ruleContext;
  const TriggerTable* icd = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_APC_DIAGNOSIS_HRG_STEP_H_
