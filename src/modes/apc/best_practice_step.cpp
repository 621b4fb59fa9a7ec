#include "modes/apc/best_practice_step.h"

#include "rules/rule_evaluation.h"
#include "steps/step_support.h"

namespace quorvel {

bool BestPracticeStep::Bind(const ReferenceDatabase& referenceData, const RuleContext& context) {
  hrg7 = context.IsBound() ? referenceData.FindTriggerTable("ABP1", "HRG7") : nullptr;
  ruleContext = hrg7 ? context : RuleContext();
  return hrg7 != nullptr;
}

void BestPracticeStep::Run(FieldSet& fieldSet) const {
  if (!hrg7) return;
  const std::string* hrg = fieldSet.FindField("HRG");
  if (!hrg || hrg->empty()) return;
  SetTrigger(fieldSet, "HRG7", 0);
  const TriggerMatch match =
      FindOutcome(ruleContext, fieldSet, ReferenceDatabase::FindEntry(*hrg7, *hrg), /*dgvpMode=*/false);
  if (match) fieldSet.GetListField("BP").push_back(match.outcome->hrg);
}

}  // namespace quorvel
