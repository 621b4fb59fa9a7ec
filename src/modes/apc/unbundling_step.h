// The procedure unbundling step: each procedure is looked up in the unbundling tables (the
// assessment, chemotherapy, drug, imaging, radiotherapy, rehabilitation and renal rule sets);
// a match appends its HRG to "UnbundledHRG" and blanks the codes it consumed, so they no longer
// drive the core HRG. Also reports invalid and poorly coded procedures. The admitted patient care
// mode binds two groups with the treatment specialty table "UNPCC" between them; the non-admitted
// mode binds one group alone. Read-only once bound; one step may serve any number of threads,
// each with its own field set.
#ifndef QUORVEL_MODES_APC_UNBUNDLING_STEP_H_
#define QUORVEL_MODES_APC_UNBUNDLING_STEP_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/code_deletion_context.h"
#include "rules/rule_context.h"

namespace quorvel {

class UnbundlingStep {
 public:
  // The admitted patient care groups, in the order they are tried.
  static constexpr const char* kAdmittedGroupA[] = {"Uassess", "UChem1", "UChem2", "UDrugs", "URad"};
  static constexpr const char* kAdmittedSpecialtyRuleSet = "UNPCC";
  static constexpr const char* kAdmittedGroupB[] = {"URadiot1", "URadiot2", "Urehab", "URenal"};
  // The non-admitted mode's single group.
  static constexpr const char* kNonAdmittedGroup[] = {"Uassess", "UChem1",   "UChem2", "UDrugs", "URad",
                                                      "URadiot1", "URadiot2", "Urehab", "URenal"};

  // Binds table "OPCS" of every rule set of groupA and groupB (each tried in order, first match
  // wins; only groupA's invalid-procedure outcomes are reported as errors), and, when
  // specialtyRuleSet is not null, its table "TRETSPEF", evaluated once per field set after the
  // first procedure's group A look-up. Copies both contexts. Returns false, leaving the step
  // unbound (Run then returns false), when a named table is absent or a context is not bound.
  bool Bind(const ReferenceDatabase& referenceData, const RuleContext& ruleContext,
            const CodeDeletionContext& codeDeletion, std::span<const char* const> groupA,
            const char* specialtyRuleSet, std::span<const char* const> groupB);
  // The admitted patient care binding: kAdmittedGroupA, "UNPCC", kAdmittedGroupB.
  bool BindAdmitted(const ReferenceDatabase& referenceData, const RuleContext& ruleContext,
                    const CodeDeletionContext& codeDeletion);
  // The non-admitted binding: kNonAdmittedGroup alone, no specialty table.
  bool BindNonAdmitted(const ReferenceDatabase& referenceData, const RuleContext& ruleContext,
                       const CodeDeletionContext& codeDeletion);
  bool IsBound() const { return bound; }

  // Unbundles the codes of "Procedure" in order. Appends to "UnbundledHRG" (created when absent):
  // the HRG of each match, "HRG*days" for "Urehab" (days from "REHABILITATIONDAYS", "1" when it is
  // absent, empty or "0"), and the specialty table's HRG. A triggering code that contains '+' is
  // appended to "ProcedureOld". Writes "GateTriggerField" and "GateTriggerPos". Returns false when
  // an outcome is "UZ01Z" (an invalid or poorly coded procedure) or when the step is unbound; true
  // otherwise. Without a specialty table, an empty "Procedure" returns true at once.
  bool Run(FieldSet& fieldSet) const;

 private:
  struct Table {
    std::string name;
    const TriggerTable* table = nullptr;
    bool rehabilitation = false;  // appends "*days"
  };

  static bool BindGroup(const ReferenceDatabase& referenceData, std::span<const char* const> names,
                        std::vector<Table>& group);
  // Tries group at position; true when a table matched (and the match was handled).
  bool UnbundleWith(const std::vector<Table>& group, bool reportErrors, FieldSet& fieldSet,
                    FieldSet::List& procedures, size_t position, bool& result) const;
  void UnbundleSpecialty(FieldSet& fieldSet, bool& result) const;

  bool bound = false;
  RuleContext ruleContext;
  CodeDeletionContext codeDeletion;
  std::vector<Table> groupA;
  const TriggerTable* specialty = nullptr;
  std::vector<Table> groupB;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_APC_UNBUNDLING_STEP_H_
