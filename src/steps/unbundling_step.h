// The procedure unbundling step: each procedure is looked up in the unbundling tables a mode names
// (assessment, chemotherapy, drug, imaging, radiotherapy, rehabilitation and renal rule sets, in
// one or two groups, with a treatment specialty table between them or none); a match appends its
// HRG to "UnbundledHRG" and blanks the codes it consumed, so they no longer drive the core HRG.
// Also reports invalid and poorly coded procedures. Read-only once bound; one step may serve any
// number of threads, each with its own field set.
#ifndef QUORVEL_STEPS_UNBUNDLING_STEP_H_
#define QUORVEL_STEPS_UNBUNDLING_STEP_H_

#include <span>
#include <string>
#include <vector>

#include "record/field_set.h"
#include "record/trace_event.h"
#include "refdata/reference_database.h"
#include "rules/code_deletion_context.h"
#include "rules/rule_context.h"

namespace quorvel {

class UnbundlingStep {
 public:
  // The rule sets one mode unbundles with; each names its table "OPCS" unless said otherwise.
  struct Tables {
    // Tried in order at each procedure, first match wins; only their invalid-procedure outcomes
    // are reported as errors.
    std::span<const char* const> groupA;
    // Its table "TRETSPEF" is looked up once per field set, after the first procedure's group A
    // look-up; nullptr for none.
    const char* specialtyRuleSet = nullptr;
    // Tried after group A (and the specialty), in order.
    std::span<const char* const> groupB;
    // The rule set, of either group, whose HRGs carry the days of "REHABILITATIONDAYS" ("HRG*days").
    const char* rehabilitationRuleSet = nullptr;
  };

  // Binds the tables and copies both contexts. Returns false, leaving the step unbound (Run then
  // returns false), when a named table is absent, both groups are empty or a context is not bound.
  bool Bind(const ReferenceDatabase& referenceData, const RuleContext& ruleContext,
            const CodeDeletionContext& codeDeletion, const Tables& tables);
  bool IsBound() const { return bound; }

  // Unbundles the codes of "Procedure" in order. Appends to "UnbundledHRG" (created when absent):
  // the HRG of each match, "HRG*days" for the rehabilitation rule set (days from
  // "REHABILITATIONDAYS", "1" when it is absent, empty or "0"), and the specialty table's HRG. A triggering code that
  // contains '+' is appended to "ProcedureOld". Writes "GateTriggerField" and "GateTriggerPos". Returns false when an
  // outcome is "UZ01Z" (an invalid or poorly coded procedure) or when the step is unbound; true otherwise. Without a
  // specialty table, an empty "Procedure" returns true at once.
  bool Run(FieldSet& fieldSet) const;

 private:
  struct Table {
    TableName Name() const { return {name.c_str(), "OPCS"}; }
    std::string name;
    const TriggerTable* table = nullptr;
    bool rehabilitation = false;  // appends "*days"
  };

  static bool BindGroup(const ReferenceDatabase& referenceData, std::span<const char* const> names,
                        const char* rehabilitationRuleSet, std::vector<Table>& group);
  // Tries group at position; true when a table matched (and the match was handled).
  bool UnbundleWith(const std::vector<Table>& group, bool reportErrors, FieldSet& fieldSet, FieldSet::List& procedures,
                    size_t position, bool& result) const;
  void UnbundleSpecialty(FieldSet& fieldSet, bool& result) const;
  // Tells the trace the entries each code could reach.
  void Consider(const FieldSet& fieldSet, const FieldSet::List& procedures) const;

  bool bound = false;
  RuleContext ruleContext;
  CodeDeletionContext codeDeletion;
  std::vector<Table> groupA;
  const TriggerTable* specialty = nullptr;
  const char* specialtyRuleSet = "";
  std::vector<Table> groupB;
};

}  // namespace quorvel

#endif  // QUORVEL_STEPS_UNBUNDLING_STEP_H_
