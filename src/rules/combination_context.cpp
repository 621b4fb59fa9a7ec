#include "rules/combination_context.h"

namespace quorvel {

bool CombinationContext::Bind(const CodeDeletionContext& codeDeletionContext, const RuleContext& rules,
                              const ReferenceDatabase& referenceData) {
  approach = referenceData.FindList("Approach");
  site = referenceData.FindList("Site");
  ruleContext = rules.IsBound() ? &rules : nullptr;
  combinations = &referenceData.Combinations();
  codeDeletion = codeDeletionContext.IsBound() ? &codeDeletionContext : nullptr;
  return IsBound();
}

}  // namespace quorvel
