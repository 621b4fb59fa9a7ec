#include "modes/apc/trauma_step.h"

#include "record/tracer.h"
#include "rules/rule_evaluation.h"
#include "steps/procedure_hrg_step.h"
#include "steps/step_support.h"

namespace quorvel {

bool TraumaStep::Bind(const ReferenceDatabase& referenceData, const RuleContext& context) {
  *this = TraumaStep();
  const TriggerTable* diagnoses = referenceData.FindTriggerTable("Core4", "ICD");
  const TriggerTable* procedures = referenceData.FindTriggerTable("Core4", "OPCS");
  const CodeList* hierarchy = referenceData.FindList("MTPH");
  if (!context.IsBound() || !diagnoses || !procedures || !hierarchy) return false;
  ruleContext = context;
  icd = diagnoses;
  opcs = procedures;
  mtph = hierarchy;
  return true;
}

namespace {
constexpr TableName kDiagnosisTable{"Core4", "ICD"};
constexpr TableName kProcedureTable{"Core4", "OPCS"};
}  // namespace

void TraumaStep::Run(FieldSet& fieldSet) const {
  if (!icd) return;
  TraceStep step(fieldSet, "Trauma");
  const FieldSet::List& diagnoses = fieldSet.GetListField("Diagnosis");
  if (diagnoses.empty()) return;
  if (Tracer* tracer = fieldSet.tracer) [[unlikely]] {
    tracer->Consider(fieldSet, kDiagnosisTable, icd, diagnoses.front());
    tracer->ConsiderAll(fieldSet, kProcedureTable, opcs, fieldSet.FindListField("Procedure"));
  }
  const TriggerEntry* entry = ReferenceDatabase::FindEntry(*icd, diagnoses.front());
  SetTrigger(fieldSet, "Diagnosis", 0);
  const TriggerMatch match =
      LookUpEntry(ruleContext, fieldSet, entry, kDiagnosisTable, diagnoses.front(), /*dgvpMode=*/false);
  if (!match) return;
  fieldSet.SetField("TraumaHRG", match.outcome->hrg);

  const FieldSet::List& procedures = fieldSet.GetListField("Procedure");
  if (procedures.empty()) return;
  const int32_t dominant = ProcedureHrgStep::DominantProcedure(*mtph, procedures);
  if (Tracer* tracer = fieldSet.tracer) [[unlikely]] {
    tracer->RankedChoice(fieldSet, "dominant trauma procedure", "the highest rank, the earliest on a tie", "MTPH",
                         procedures, *mtph, dominant);
  }
  if (dominant < 0) return;
  const Text& code = procedures[static_cast<size_t>(dominant)];
  fieldSet.SetField("DomTraumaProcedure", code);
  SetTrigger(fieldSet, "Procedure", dominant);
  const TriggerMatch procedureMatch = LookUp(ruleContext, fieldSet, opcs, kProcedureTable, code, /*dgvpMode=*/false);
  if (procedureMatch) fieldSet.SetField("TraumaHRG", procedureMatch.outcome->hrg);
}

}  // namespace quorvel
