#include "rules/procedure_combination.h"

#include <charconv>

#include "record/tracer.h"
#include "rules/code_delete_logic.h"
#include "rules/rule_evaluation.h"

namespace quorvel {

bool CombineProcedures(const CombinationContext& context, FieldSet& fieldSet) {
  if (!context.IsBound()) return false;
  TraceStep step(fieldSet, "Combination");
  Tracer* const tracer = fieldSet.tracer;
  FieldSet::List& procedures = fieldSet.GetListField("Procedure");
  fieldSet.SetField(kGateTriggerField, "Procedure");
  MarkSet marks;
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    const CombinationEntry* outcomes = context.combinations->Find(procedures[i]);
    if (!outcomes) continue;
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, i);
    fieldSet.SetField(kGateTriggerPos, std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
    const Outcome* chosen = nullptr;
    if (tracer) [[unlikely]]
      tracer->BeginCombination(fieldSet, procedures[i], static_cast<int64_t>(i));
    for (const Outcome& outcome : *outcomes) {
      if (tracer) [[unlikely]]
        tracer->BeginCombinationRow(outcome);
      const bool holds = EvaluateRuleList(*context.ruleContext, fieldSet, outcome.rules, false);
      if (tracer) [[unlikely]]
        tracer->EndCombinationRow(holds);
      if (holds) {
        chosen = &outcome;
        break;
      }
    }
    if (tracer) [[unlikely]]
      tracer->EndCombination(chosen);
    if (!chosen) continue;
    marks.resize(procedures.size());
    marks.reset();
    MarkCodes(*context.codeDeletion, i, chosen->rules, procedures, marks, false);
    if (tracer) [[unlikely]]
      TraceBlanking(*tracer, fieldSet, i, marks, procedures);
    BlankMarkedCodes(marks, procedures);
    // After the blanking, so the combined code stands even where the rules marked the trigger.
    procedures[i] = chosen->hrg;
  }
  return true;
}

}  // namespace quorvel
