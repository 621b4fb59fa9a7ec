// The related-code lists a mode needs to blank the procedure codes that one HRG decision consumed
// ("Approach" and "Site"); unbound, deletion does nothing. Bound once in a mode's Prepare and
// read-only afterwards; safe to share between threads.
#ifndef QUORVEL_RULES_CODE_DELETION_CONTEXT_H_
#define QUORVEL_RULES_CODE_DELETION_CONTEXT_H_

#include "rules/related_code_lists.h"

namespace quorvel {

class CodeDeletionContext : public RelatedCodeLists {};

}  // namespace quorvel

#endif  // QUORVEL_RULES_CODE_DELETION_CONTEXT_H_
