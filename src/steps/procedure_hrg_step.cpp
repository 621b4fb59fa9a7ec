#include "steps/procedure_hrg_step.h"

#include "record/tracer.h"
#include "rules/rule_evaluation.h"
#include "steps/step_support.h"

namespace quorvel {

bool ProcedureHrgStep::Bind(const ReferenceDatabase& referenceData, const RuleContext& context, const Tables& tables) {
  *this = ProcedureHrgStep();
  const TriggerTable* table = referenceData.FindTriggerTable(tables.ruleSet, tables.kind);
  const CodeList* ranks = referenceData.FindList(tables.hierarchy);
  if (!table || !ranks || !context.IsBound()) return false;
  ruleContext = context;
  trigger = table;
  hierarchy = ranks;
  names = tables;
  return true;
}

int32_t ProcedureHrgStep::DominantProcedure(const CodeList& ranks, const FieldSet::List& procedures) {
  int32_t best = -1;
  int32_t bestRank = -1;
  for (size_t i = 0; i < procedures.size(); ++i) {
    const int32_t* rank = ReferenceDatabase::FindCode(ranks, procedures[i]);
    if (rank && *rank >= 0 && *rank > bestRank) {
      bestRank = *rank;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

void ProcedureHrgStep::Run(FieldSet& fieldSet) const {
  if (!IsBound()) return;
  TraceStep step(fieldSet, "Procedure HRG");
  const FieldSet::List& procedures = fieldSet.GetListField("Procedure");
  if (procedures.empty()) return;
  const int32_t dominant = DominantProcedure(*hierarchy, procedures);
  const TableName table{names.ruleSet, names.kind};
  if (Tracer* tracer = fieldSet.tracer) [[unlikely]] {
    tracer->ConsiderAll(fieldSet, table, trigger, &procedures);
    tracer->RankedChoice(fieldSet, "dominant procedure", "the highest rank, the earliest on a tie", names.hierarchy,
                         procedures, *hierarchy, dominant);
  }
  if (dominant < 0) return;
  const Text& code = procedures[static_cast<size_t>(dominant)];
  const TriggerEntry* entry = ReferenceDatabase::FindEntry(*trigger, code);
  fieldSet.SetField(kDgvpField, code);
  SetTrigger(fieldSet, "Procedure", dominant);
  const TriggerMatch match = LookUpEntry(ruleContext, fieldSet, entry, table, code, /*dgvpMode=*/true);
  if (!match) return;
  const Outcome& outcome = *match.outcome;
  fieldSet.SetField("ProcHRG", outcome.hrg);
  if (StartsWith(outcome.hrg, 'U') || outcome.label.starts_with("UZ")) {
    if (outcome.label == "UZ05") fieldSet.AddError("Procedure", code, dominant, kMsgUZ05, kSectionEpisode);
    if (outcome.label == "UZ06") fieldSet.AddError("Procedure", code, dominant, kMsgUZ06, kSectionEpisode);
  }
}

}  // namespace quorvel
