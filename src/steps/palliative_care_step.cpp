#include "steps/palliative_care_step.h"

#include "record/tracer.h"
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
  specialtyName = {specialtyRuleSet, "TRETSPEF"};
  if (fallbackRuleSet) fallbackName = {fallbackRuleSet, "SPC"};
  return true;
}

void PalliativeCareStep::Run(FieldSet& fieldSet) const {
  if (!bound) return;
  TraceStep step(fieldSet, "Palliative care");
  const Text& treatment = fieldSet.GetField("TRETSPEF");
  if (Tracer* tracer = fieldSet.tracer) [[unlikely]] {
    tracer->Consider(fieldSet, specialtyName, specialty, treatment);
    tracer->Consider(fieldSet, fallbackName, fallback, "SPC3");
  }
  TriggerMatch match = LookUp(ruleContext, fieldSet, specialty, specialtyName, treatment, /*dgvpMode=*/false);
  if (!match && fallback) match = LookUp(ruleContext, fieldSet, fallback, fallbackName, "SPC3", /*dgvpMode=*/false);
  if (!match || match.outcome->hrg == "UZ99") return;
  AppendWithDays(fieldSet.GetListField("UnbundledHRG"), match.outcome->hrg, DaysText(fieldSet, "SPCDAYS"));
}

}  // namespace quorvel
