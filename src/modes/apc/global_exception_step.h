// The global exception step: the rules of rule set "Core5" table "Default" key "0" give the
// candidate "ExceptHRG" whatever the codes' own tables say. Read-only once bound; one step may
// serve any number of threads, each with its own field set.
#ifndef QUORVEL_MODES_APC_GLOBAL_EXCEPTION_STEP_H_
#define QUORVEL_MODES_APC_GLOBAL_EXCEPTION_STEP_H_

#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace quorvel {

class GlobalExceptionStep {
 public:
  // Binds the entry "0" of "Core5" "Default"; false, leaving the step unbound (Run then does
  // nothing), when it is absent or ruleContext is not bound.
  bool Bind(const ReferenceDatabase& referenceData, const RuleContext& ruleContext);
  bool IsBound() const { return rules != nullptr; }

  // Sets "ExceptHRG" from the first outcome that holds; an outcome in chapter U also adds a
  // free-text error on "EPISODE".
  void Run(FieldSet& fieldSet) const;

 private:
  RuleContext ruleContext;
  const TriggerEntry* rules = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_APC_GLOBAL_EXCEPTION_STEP_H_
