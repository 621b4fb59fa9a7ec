#include "steps/palliative_care_step.h"

#include "rules/rule_evaluation.h"
#include "steps/step_support.h"

namespace quorvel {

bool PalliativeCareStep::Bind(const ReferenceDatabase& referenceData, const RuleContext& context,
                              const char* specialtyRuleSet, const char* fallbackRuleSet) {
  *this = PalliativeCareStep();
  specialty = referenceData.FindTriggerTable(specialtyRuleSet, "TRETSPEF");
  fallback = fallbackRuleSet ? referenceData.FindTriggerTable(fallbackRuleSet, "SPC") : nullptr;
  bound = context.IsBound() && specialty && (!fallbackRuleSet || fallback);
  if (!bound) {
    *this = PalliativeCareStep();
    return false;
  }
  ruleContext = context;
  return true;
}

void PalliativeCareStep::Run(FieldSet& fieldSet) const {
  if (!bound) return;
  const TriggerEntry* entry = ReferenceDatabase::FindEntry(*specialty, fieldSet.GetField("TRETSPEF"));
  TriggerMatch match = FindOutcome(ruleContext, fieldSet, entry, /*dgvpMode=*/false);
  if (!match && fallback) {
    match = FindOutcome(ruleContext, fieldSet, ReferenceDatabase::FindEntry(*fallback, "SPC3"), /*dgvpMode=*/false);
  }
  if (!match || match.outcome->hrg == "UZ99") return;
  AppendWithDays(fieldSet.GetListField("UnbundledHRG"), match.outcome->hrg, DaysText(fieldSet, "SPCDAYS"));
}

}  // namespace quorvel
