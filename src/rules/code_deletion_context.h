// The lists a mode needs to blank the procedure codes that one HRG decision consumed: "Site" and
// "Approach". Bound once in a mode's Prepare and read-only afterwards; safe to share between
// threads.
#ifndef QUORVEL_RULES_CODE_DELETION_CONTEXT_H_
#define QUORVEL_RULES_CODE_DELETION_CONTEXT_H_

#include <string_view>

#include "refdata/reference_database.h"

namespace quorvel {

class CodeDeletionContext {
 public:
  // Looks up "Approach" then "Site". Returns false and leaves the context unbound (deletion then
  // does nothing) when either is absent.
  bool Bind(const ReferenceDatabase& referenceData);

  // True when both lists are bound.
  bool IsBound() const { return approach != nullptr && site != nullptr; }

  // True when code belongs to "Approach" or "Site"; false for every code when unbound.
  bool IsRelated(std::string_view code) const;

  const CodeList* site = nullptr;
  const CodeList* approach = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_RULES_CODE_DELETION_CONTEXT_H_
