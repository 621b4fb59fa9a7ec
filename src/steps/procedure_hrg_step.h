// The procedure HRG step: chooses the dominant procedure of a field set by its rank in a hierarchy
// list, records it as "DGVP" and derives the candidate "ProcHRG" from a procedure trigger table,
// both named by the mode. Read-only once bound, so one step may serve any number of threads, each
// with its own field set.
#ifndef QUORVEL_STEPS_PROCEDURE_HRG_STEP_H_
#define QUORVEL_STEPS_PROCEDURE_HRG_STEP_H_

#include <cstdint>

#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace quorvel {

class ProcedureHrgStep {
 public:
  // The tables one mode groups procedures with.
  struct Tables {
    const char* ruleSet;  // with its trigger table kind, gives "ProcHRG"
    const char* kind;
    const char* hierarchy;  // the list whose ranks choose the dominant procedure
  };

  // Binds the tables and copies ruleContext. Returns false, leaving the step unbound (Run then
  // does nothing), when a table is absent or ruleContext is not bound.
  bool Bind(const ReferenceDatabase& referenceData, const RuleContext& ruleContext, const Tables& tables);
  bool IsBound() const { return trigger != nullptr; }

  // Writes "DGVP", "GateTriggerField" ("Procedure") and "GateTriggerPos" for the dominant
  // procedure, then "ProcHRG" from the first outcome that holds in dominant-procedure mode, adding
  // the "UZ05"/"UZ06" error its label names. Does nothing without procedures or when no
  // procedure has a rank. Creates an empty "Procedure" when absent.
  void Run(FieldSet& fieldSet) const;

  // The index of the code with the highest rank in ranks (ranks below 0 do not count; the earliest
  // wins a tie), or -1 when no code has one.
  static int32_t DominantProcedure(const CodeList& ranks, const FieldSet::List& procedures);

 private:
  RuleContext ruleContext;
  const TriggerTable* trigger = nullptr;
  const CodeList* hierarchy = nullptr;
  Tables names{"", "", ""};
};

}  // namespace quorvel

#endif  // QUORVEL_STEPS_PROCEDURE_HRG_STEP_H_
