// What the procedure combination step needs: "Site", "Approach", the mode's rule and code-deletion
// contexts and the database's combination table. Bound once in a mode's Prepare and read-only
// afterwards; safe to share between threads.
#ifndef QUORVEL_RULES_COMBINATION_CONTEXT_H_
#define QUORVEL_RULES_COMBINATION_CONTEXT_H_

#include "refdata/reference_database.h"
#include "rules/code_deletion_context.h"
#include "rules/rule_context.h"

namespace quorvel {

class CombinationContext {
 public:
  // Looks up "Approach" then "Site" and records the five references; returns IsBound(). The
  // contexts are held by address: the mode must keep them in place (not copy or move them) while
  // this context is used.
  bool Bind(const CodeDeletionContext& codeDeletion, const RuleContext& rules, const ReferenceDatabase& referenceData);

  // True when all five references are present (the two contexts must be bound).
  bool IsBound() const { return site && approach && ruleContext && combinations && codeDeletion; }

  const CodeList* site = nullptr;
  const CodeList* approach = nullptr;
  const RuleContext* ruleContext = nullptr;
  const CombinationTable* combinations = nullptr;
  const CodeDeletionContext* codeDeletion = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_RULES_COMBINATION_CONTEXT_H_
