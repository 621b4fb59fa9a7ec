#include "steps/unbundling_step.h"

#include <string_view>

#include "record/tracer.h"
#include "rules/code_delete_logic.h"
#include "rules/rule_evaluation.h"
#include "steps/step_support.h"

namespace quorvel {

bool UnbundlingStep::BindGroup(const ReferenceDatabase& referenceData, std::span<const char* const> names,
                               const char* rehabilitationRuleSet, std::vector<Table>& group) {
  for (const char* name : names) {
    const TriggerTable* table = referenceData.FindTriggerTable(name, "OPCS");
    if (!table) return false;
    const bool rehabilitation = rehabilitationRuleSet && std::string_view(name) == rehabilitationRuleSet;
    group.push_back(Table{name, table, rehabilitation});
  }
  return true;
}

bool UnbundlingStep::Bind(const ReferenceDatabase& referenceData, const RuleContext& rules,
                          const CodeDeletionContext& deletion, const Tables& tables) {
  *this = UnbundlingStep();
  bool ok = rules.IsBound() && deletion.IsBound() &&
            BindGroup(referenceData, tables.groupA, tables.rehabilitationRuleSet, groupA);
  if (ok && tables.specialtyRuleSet) {
    specialty = referenceData.FindTriggerTable(tables.specialtyRuleSet, "TRETSPEF");
    specialtyRuleSet = tables.specialtyRuleSet;
    ok = specialty != nullptr;
  }
  ok = ok && BindGroup(referenceData, tables.groupB, tables.rehabilitationRuleSet, groupB) &&
       !(groupA.empty() && groupB.empty());
  if (!ok) {
    *this = UnbundlingStep();
    return false;
  }
  ruleContext = rules;
  codeDeletion = deletion;
  bound = true;
  return true;
}

void UnbundlingStep::Consider(const FieldSet& fieldSet, const FieldSet::List& procedures) const {
  Tracer& tracer = *fieldSet.tracer;
  for (const std::vector<Table>* group : {&groupA, &groupB}) {
    for (const Table& table : *group) tracer.ConsiderAll(fieldSet, table.Name(), table.table, &procedures);
  }
  if (specialty) tracer.Consider(fieldSet, {specialtyRuleSet, "TRETSPEF"}, specialty, fieldSet.FieldText("TRETSPEF"));
}

bool UnbundlingStep::Run(FieldSet& fieldSet) const {
  if (!bound) return false;
  TraceStep step(fieldSet, "Unbundling");
  fieldSet.GetListField("UnbundledHRG");
  FieldSet::List& procedures = fieldSet.GetListField("Procedure");
  if (fieldSet.tracer) [[unlikely]]
    Consider(fieldSet, procedures);
  if (!specialty && procedures.empty()) return true;
  bool result = true;
  fieldSet.GetField(kGateTriggerField).assign("Procedure");
  bool specialtyPending = specialty != nullptr;
  for (size_t position = 0; position < procedures.size(); ++position) {
    if (procedures[position].empty()) continue;
    SetNumber(fieldSet, kGateTriggerPos, static_cast<int64_t>(position));
    UnbundleWith(groupA, /*reportErrors=*/true, fieldSet, procedures, position, result);
    if (specialtyPending) {
      UnbundleSpecialty(fieldSet, result);
      specialtyPending = false;
    }
    UnbundleWith(groupB, /*reportErrors=*/false, fieldSet, procedures, position, result);
  }
  if (specialtyPending) UnbundleSpecialty(fieldSet, result);
  return result;
}

bool UnbundlingStep::UnbundleWith(const std::vector<Table>& group, bool reportErrors, FieldSet& fieldSet,
                                  FieldSet::List& procedures, size_t position, bool& result) const {
  for (const Table& table : group) {
    const TriggerEntry* entry = ReferenceDatabase::FindEntry(*table.table, procedures[position]);
    // A table without the code says nothing worth a trace.
    if (!entry) continue;
    const TriggerMatch match =
        LookUpEntry(ruleContext, fieldSet, entry, table.Name(), procedures[position], /*dgvpMode=*/false);
    if (!match) continue;
    const Outcome& outcome = *match.outcome;
    FieldSet::List& unbundled = fieldSet.GetListField("UnbundledHRG");
    const Text& code = procedures[position];
    if (outcome.hrg == "UZ01Z") {
      result = false;
      if (reportErrors && outcome.label == "UZ05") {
        fieldSet.AddError("Procedure", code, static_cast<int32_t>(position), kMsgUZ05, kSectionEpisode);
      } else if (reportErrors && outcome.label == "UZ06") {
        fieldSet.AddError("Procedure", code, static_cast<int32_t>(position), kMsgUZ06, kSectionEpisode);
      }
      unbundled.push_back(outcome.hrg);
    } else if (table.rehabilitation) {
      AppendWithDays(unbundled, outcome.hrg, DaysText(fieldSet, "REHABILITATIONDAYS"));
    } else {
      unbundled.push_back(outcome.hrg);
    }
    // Combined codes are kept beside the originals so the best-practice rules still see them.
    if (code.find('+') != std::string::npos) fieldSet.GetListField("ProcedureOld").push_back(code);
    DeleteTriggerCodes(codeDeletion, position, match, procedures, fieldSet.tracer);
    return true;
  }
  return false;
}

void UnbundlingStep::UnbundleSpecialty(FieldSet& fieldSet, bool& result) const {
  const TriggerMatch match = LookUp(ruleContext, fieldSet, specialty, {specialtyRuleSet, "TRETSPEF"},
                                    fieldSet.GetField("TRETSPEF"), /*dgvpMode=*/false);
  if (!match) return;
  fieldSet.GetListField("UnbundledHRG").push_back(match.outcome->hrg);
  if (match.outcome->hrg == "UZ01Z") result = false;
}

}  // namespace quorvel
