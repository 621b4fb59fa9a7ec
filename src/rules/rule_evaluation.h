// Evaluation of rule lists and trigger entries against one field set. Pure functions over the
// read-only reference data and the given field set: they keep no state, so any number of threads
// may evaluate at once, each on its own field set.
//
// Evaluation never fails: a missing field, list or rule list makes a rule false. Its only effect
// on the field set is the creation of the empty single fields "DGVP", "GateTriggerField" and
// "GateTriggerPos" when a rule reads one of them and it is absent. Nothing is allocated beyond
// that, except the level set of a nested rule and the distinct-value set of a distinct sum when
// they outgrow a small inline buffer.
#ifndef QUORVEL_RULES_RULE_EVALUATION_H_
#define QUORVEL_RULES_RULE_EVALUATION_H_

#include <concepts>
#include <string_view>

#include "record/field_set.h"
#include "record/trace_event.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "rules/trigger_match.h"

namespace quorvel {

// The single fields through which a mode step passes context to the rules.
inline constexpr FieldName kDgvpField = "DGVP";
inline constexpr FieldName kGateTriggerField = "GateTriggerField";
inline constexpr FieldName kGateTriggerPos = "GateTriggerPos";

// Evaluates rule against fieldSet. With dgvpMode set, procedure rules pass over the record's
// dominant procedure ("DGVP"). Kinds without a meaning (DGVPInList, NestedDGVPInList, or any
// number beyond the ten kinds) are false. Kinds 7 and 9 are false when "GateTriggerPos" is not a
// decimal integer.
bool EvaluateRule(const RuleContext& context, FieldSet& fieldSet, const Rule& rule, bool dgvpMode);

// The conjunction of rules in order, stopping at the first false rule (so the rules after it
// create no fields). A missing list (nullptr) is false; an empty list is true.
bool EvaluateRuleList(const RuleContext& context, FieldSet& fieldSet, const RuleList* rules, bool dgvpMode);

// The first outcome, in file order, of the first group whose gate holds and which has an outcome
// that holds; a group whose gate holds but none of whose outcomes does passes the search on to the
// next group. Not found when no group yields an outcome, or when entry is nullptr.
TriggerMatch FindOutcome(const RuleContext& context, FieldSet& fieldSet, const TriggerEntry& entry, bool dgvpMode);
TriggerMatch FindOutcome(const RuleContext& context, FieldSet& fieldSet, const TriggerEntry* entry, bool dgvpMode);

namespace rule_evaluation_internal {
TriggerMatch FindUntraced(const RuleContext& context, FieldSet& fieldSet, const TriggerEntry& entry, bool dgvpMode);
TriggerMatch LookUpTraced(const RuleContext& context, FieldSet& fieldSet, const TriggerEntry* entry,
                          const TableName& name, std::string_view key, bool dgvpMode);
}  // namespace rule_evaluation_internal

// Finds the first outcome of entry (nullptr: nothing is found) as FindOutcome does. When fieldSet
// is traced, the look-up is recorded as one of key in the table name, with every group, outcome
// and rule tried. Inline, so that a field set that is not traced pays only the pointer test.
inline TriggerMatch LookUpEntry(const RuleContext& context, FieldSet& fieldSet, const TriggerEntry* entry,
                                const TableName& name, std::string_view key, bool dgvpMode) {
  if (fieldSet.tracer) [[unlikely]]
    return rule_evaluation_internal::LookUpTraced(context, fieldSet, entry, name, key, dgvpMode);
  return entry ? rule_evaluation_internal::FindUntraced(context, fieldSet, *entry, dgvpMode) : TriggerMatch{};
}

// The same after looking key up in table (nullptr: no table, so nothing is found).
inline TriggerMatch LookUp(const RuleContext& context, FieldSet& fieldSet, const TriggerTable* table,
                           const TableName& name, std::string_view key, bool dgvpMode) {
  return LookUpEntry(context, fieldSet, table ? table->Find(key) : nullptr, name, key, dgvpMode);
}
// A key that is a field's text is looked up by the code id the text remembers.
template <std::same_as<Text> T>
inline TriggerMatch LookUp(const RuleContext& context, FieldSet& fieldSet, const TriggerTable* table,
                           const TableName& name, const T& key, bool dgvpMode) {
  return LookUpEntry(context, fieldSet, table ? table->Find(key) : nullptr, name, key, dgvpMode);
}

}  // namespace quorvel

#endif  // QUORVEL_RULES_RULE_EVALUATION_H_
