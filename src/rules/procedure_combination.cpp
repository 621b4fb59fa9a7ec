#include "rules/procedure_combination.h"

#include <charconv>

#include "rules/code_delete_logic.h"
#include "rules/rule_evaluation.h"

namespace quorvel {

bool CombineProcedures(const CombinationContext& context, FieldSet& fieldSet) {
  if (!context.IsBound()) return false;
  FieldSet::List& procedures = fieldSet.GetListField("Procedure");
  fieldSet.SetField(kGateTriggerField, "Procedure");
  MarkSet marks;
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    const std::vector<Outcome>* outcomes = FindIn(*context.combinations, procedures[i]);
    if (!outcomes) continue;
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, i);
    fieldSet.SetField(kGateTriggerPos, std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
    const Outcome* chosen = nullptr;
    for (const Outcome& outcome : *outcomes) {
      if (EvaluateRuleList(*context.ruleContext, fieldSet, outcome.rules, false)) {
        chosen = &outcome;
        break;
      }
    }
    if (!chosen) continue;
    marks.resize(procedures.size());
    marks.reset();
    MarkCodes(*context.codeDeletion, i, chosen->rules, procedures, marks, false);
    BlankMarkedCodes(marks, procedures);
    // After the blanking, so the combined code stands even where the rules marked the trigger.
    procedures[i] = chosen->hrg;
  }
  return true;
}

}  // namespace quorvel
