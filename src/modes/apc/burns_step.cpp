#include "modes/apc/burns_step.h"

#include "record/tracer.h"
#include "rules/rule_evaluation.h"
#include "steps/step_support.h"

namespace quorvel {

bool BurnsStep::Bind(const ReferenceDatabase& referenceData, const RuleContext& context) {
  *this = BurnsStep();
  const TriggerTable* defaults = referenceData.FindTriggerTable("Core7", "Default");
  const TriggerEntry* entry = defaults ? ReferenceDatabase::FindEntry(*defaults, "0") : nullptr;
  const TriggerTable* refinement = referenceData.FindTriggerTable("Core3", "HRG6");
  if (!context.IsBound() || !entry || !refinement) return false;
  ruleContext = context;
  rules = entry;
  hrg6 = refinement;
  return true;
}

namespace {
constexpr TableName kBurnsTable{"Core7", "Default"};
constexpr TableName kRefinementTable{"Core3", "HRG6"};
}  // namespace

void BurnsStep::Run(FieldSet& fieldSet) const {
  if (!rules) return;
  TraceStep step(fieldSet, "Burns");
  if (fieldSet.tracer) [[unlikely]]
    fieldSet.tracer->ConsiderEntry(fieldSet, kBurnsTable, rules, "0");
  const TriggerMatch match = LookUpEntry(ruleContext, fieldSet, rules, kBurnsTable, "0", /*dgvpMode=*/false);
  if (!match) return;
  const Outcome& outcome = *match.outcome;
  fieldSet.SetField("BurnHRG", outcome.hrg);
  if (StartsWith(outcome.hrg, 'U')) {
    if (outcome.label == "UZ15") fieldSet.AddError("Diagnosis", "", kMsgUZ15, kSectionEpisode);
    return;
  }
  const TriggerMatch refined = LookUp(ruleContext, fieldSet, hrg6, kRefinementTable, outcome.label, /*dgvpMode=*/false);
  if (refined) fieldSet.SetField("BurnHRG", refined.outcome->hrg);
}

}  // namespace quorvel
