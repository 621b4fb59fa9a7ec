// The procedure HRG step: chooses the dominant procedure of a field set by its "ProcHier" rank,
// records it as "DGVP" and derives the candidate "ProcHRG" from rule set "Core1" table "OPCS".
// Used by the admitted patient care mode on episodes and spells and by the non-admitted mode on
// its episodes. Read-only once bound, so one step may serve any number of threads, each with its
// own field set.
#ifndef QUORVEL_MODES_APC_PROCEDURE_HRG_STEP_H_
#define QUORVEL_MODES_APC_PROCEDURE_HRG_STEP_H_

#include <cstdint>

#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace quorvel {

class ProcedureHrgStep {
 public:
  // Binds "Core1" "OPCS" and the list "ProcHier" and copies ruleContext. Returns the ready flag:
  // false, leaving the step unbound (Run then does nothing), when either table is absent or
  // ruleContext is not bound.
  bool Bind(const ReferenceDatabase& referenceData, const RuleContext& ruleContext);
  bool IsReady() const { return ready; }

  // Writes "DGVP", "GateTriggerField" ("Procedure") and "GateTriggerPos" for the dominant
  // procedure, then "ProcHRG" from the first outcome that holds in dominant-procedure mode, adding
  // the "UZ05"/"UZ06" error its label names. Does nothing without procedures or when no
  // procedure has a rank. Creates an empty "Procedure" when absent.
  void Run(FieldSet& fieldSet) const;

  // The index of the code with the highest rank of hierarchy (ranks below 0 do not count; the
  // earliest wins a tie), or -1 when no code has one.
  static int32_t DominantProcedure(const CodeList& hierarchy, const FieldSet::List& procedures);

 private:
  bool ready = false;
  RuleContext ruleContext;
  const TriggerTable* opcs = nullptr;
  const CodeList* procHier = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_APC_PROCEDURE_HRG_STEP_H_
