#include "rules/rule_evaluation.h"

namespace quorvel {

bool EvaluateRule(const RuleContext&, FieldSet&, const Rule&, bool) { return false; }

bool EvaluateRuleList(const RuleContext&, FieldSet&, const RuleList* rules, bool) { return rules && rules->empty(); }

TriggerMatch FindOutcome(const RuleContext&, FieldSet&, const TriggerEntry&, bool) { return {}; }

TriggerMatch FindOutcome(const RuleContext& context, FieldSet& fieldSet, const TriggerEntry* entry, bool dgvpMode) {
  return entry ? FindOutcome(context, fieldSet, *entry, dgvpMode) : TriggerMatch{};
}

}  // namespace quorvel
