#include "modes/apc/diagnosis_hrg_step.h"

#include "record/tracer.h"
#include "rules/rule_evaluation.h"
#include "steps/step_support.h"

namespace quorvel {
namespace {

// The error a primary diagnosis outcome's label names, or kMsgNone.
int32_t DiagnosisError(std::string_view label) {
  if (label == "UZ01") return kMsgUZ01;
  if (label == "UZ02") return kMsgUZ02;
  if (label == "UZ03") return kMsgUZ03;
  if (label == "UZ04") return kMsgUZ04;
  if (label == "UZ15") return kMsgUZ15;
  return kMsgNone;
}

}  // namespace

bool DiagnosisHrgStep::Bind(const ReferenceDatabase& referenceData, const RuleContext& context) {
  icd = context.IsBound() ? referenceData.FindTriggerTable("Core1", "ICD") : nullptr;
  ruleContext = icd ? context : RuleContext();
  return icd != nullptr;
}

void DiagnosisHrgStep::Run(FieldSet& fieldSet) const {
  if (!icd) return;
  TraceStep step(fieldSet, "Diagnosis HRG");
  constexpr TableName kTable{"Core1", "ICD"};
  const FieldSet::List& diagnoses = fieldSet.GetListField("Diagnosis");
  if (diagnoses.empty()) return;
  // Only the primary diagnosis is looked up; the others are shown as entries it could not reach.
  if (fieldSet.tracer) [[unlikely]]
    fieldSet.tracer->ConsiderAll(fieldSet, kTable, icd, &diagnoses);
  const Text& primary = diagnoses.front();
  const TriggerEntry* entry = ReferenceDatabase::FindEntry(*icd, primary);
  SetTrigger(fieldSet, "Diagnosis", 0);
  const TriggerMatch match = LookUpEntry(ruleContext, fieldSet, entry, kTable, primary, /*dgvpMode=*/false);
  if (!match) return;
  const Outcome& outcome = *match.outcome;
  if (!fieldSet.FindField("DiagHRG")) fieldSet.SetField("DiagHRG", outcome.hrg);
  const int32_t error = DiagnosisError(outcome.label);
  if (StartsWith(outcome.hrg, 'U') && error != kMsgNone) {
    fieldSet.AddError("Diagnosis", primary, 0, error, kSectionEpisode);
  }
}

}  // namespace quorvel
