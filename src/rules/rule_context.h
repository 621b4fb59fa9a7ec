// The related-code lists handed to every rule evaluation ("Approach" and "Site"). Bound once in a
// mode's Prepare and read-only afterwards, so one context may be shared by any number of threads.
#ifndef QUORVEL_RULES_RULE_CONTEXT_H_
#define QUORVEL_RULES_RULE_CONTEXT_H_

#include "rules/related_code_lists.h"

namespace quorvel {

class RuleContext : public RelatedCodeLists {};

}  // namespace quorvel

#endif  // QUORVEL_RULES_RULE_CONTEXT_H_
