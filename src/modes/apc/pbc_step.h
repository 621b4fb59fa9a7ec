// The programme budgeting category step: "PBC" is "PBC" followed by the HRG of the outcome for the
// primary diagnosis in rule set "PBC1" table "ICD", or "PBC02U1" when there is none. Read-only
// once bound; one step may serve any number of threads, each with its own field set.
#ifndef QUORVEL_MODES_APC_PBC_STEP_H_
#define QUORVEL_MODES_APC_PBC_STEP_H_

#include <string_view>

#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace quorvel {

class PbcStep {
 public:
  // Binds "PBC1" "ICD"; false, leaving the step unbound, when it is absent or ruleContext is not
  // bound. An unbound step still writes "PBC02U1".
  bool Bind(const ReferenceDatabase& referenceData, const RuleContext& ruleContext);
  bool IsBound() const { return icd != nullptr; }

  // Keyed on the first "Diagnosis" (created when absent). A field set that has "PBC" keeps it.
  void RunOnEpisode(FieldSet& fieldSet) const;
  // Keyed on "PDiag" (created when absent).
  void RunOnSpell(FieldSet& fieldSet) const;

 private:
  void Run(FieldSet& fieldSet, std::string_view key) const;

  RuleContext ruleContext;
  const TriggerTable* icd = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_APC_PBC_STEP_H_
