#include "modes/apc/best_practice_step.h"

#include "record/tracer.h"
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
  const Text* hrg = fieldSet.FindField("HRG");
  if (!hrg || hrg->empty()) return;
  SetTrigger(fieldSet, "HRG7", 0);
  constexpr TableName kTable{"ABP1", "HRG7"};
  if (fieldSet.tracer) [[unlikely]]
    fieldSet.tracer->Consider(fieldSet, kTable, hrg7, *hrg);
  const TriggerMatch match = LookUp(ruleContext, fieldSet, hrg7, kTable, *hrg, /*dgvpMode=*/false);
  if (match) fieldSet.GetListField("BP").push_back(match.outcome->hrg);
}

}  // namespace quorvel
