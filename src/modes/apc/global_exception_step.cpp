#include "modes/apc/global_exception_step.h"

#include "record/tracer.h"
#include "rules/rule_evaluation.h"
#include "steps/step_support.h"

namespace quorvel {

bool GlobalExceptionStep::Bind(const ReferenceDatabase& referenceData, const RuleContext& context) {
  *this = GlobalExceptionStep();
  const TriggerTable* defaults = referenceData.FindTriggerTable("Core5", "Default");
  const TriggerEntry* entry = defaults ? ReferenceDatabase::FindEntry(*defaults, "0") : nullptr;
  if (!context.IsBound() || !entry) return false;
  ruleContext = context;
  rules = entry;
  return true;
}

void GlobalExceptionStep::Run(FieldSet& fieldSet) const {
  if (!rules) return;
  TraceStep step(fieldSet, "Global exception");
  constexpr TableName kTable{"Core5", "Default"};
  if (fieldSet.tracer) [[unlikely]]
    fieldSet.tracer->ConsiderEntry(fieldSet, kTable, rules, "0");
  const TriggerMatch match = LookUpEntry(ruleContext, fieldSet, rules, kTable, "0", /*dgvpMode=*/false);
  if (!match) return;
  if (StartsWith(match.outcome->hrg, 'U')) {
    fieldSet.AddError("EPISODE", "Global exception grouped to chaper U", kMsgFreeText, kSectionEpisode);
  }
  fieldSet.SetField("ExceptHRG", match.outcome->hrg);
}

}  // namespace quorvel
