#include "modes/apc/pbc_step.h"

#include "record/tracer.h"
#include "rules/rule_evaluation.h"

namespace quorvel {

bool PbcStep::Bind(const ReferenceDatabase& referenceData, const RuleContext& context) {
  icd = context.IsBound() ? referenceData.FindTriggerTable("PBC1", "ICD") : nullptr;
  ruleContext = icd ? context : RuleContext();
  return icd != nullptr;
}

void PbcStep::RunOnEpisode(FieldSet& fieldSet) const {
  const FieldSet::List& diagnoses = fieldSet.GetListField("Diagnosis");
  Run(fieldSet, diagnoses.empty() ? std::string_view() : std::string_view(diagnoses.front()));
}

void PbcStep::RunOnSpell(FieldSet& fieldSet) const { Run(fieldSet, fieldSet.GetField("PDiag")); }

void PbcStep::Run(FieldSet& fieldSet, std::string_view key) const {
  TraceStep step(fieldSet, "PBC");
  if (fieldSet.FindField("PBC")) return;
  if (!key.empty() && icd) {
    constexpr TableName kTable{"PBC1", "ICD"};
    if (fieldSet.tracer) [[unlikely]]
      fieldSet.tracer->Consider(fieldSet, kTable, icd, key);
    const TriggerMatch match = LookUp(ruleContext, fieldSet, icd, kTable, key, /*dgvpMode=*/false);
    if (match) {
      Text& pbc = fieldSet.GetField("PBC");
      pbc.reserve(3 + match.outcome->hrg.size());
      pbc.assign("PBC").append(match.outcome->hrg);
      return;
    }
  }
  fieldSet.SetField("PBC", "PBC02U1");
}

}  // namespace quorvel
