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
  // Looks up "Approach" then "Site". Returns false and leaves the context disabled (deletion then
  // does nothing) when either is absent.
  bool Bind(const ReferenceDatabase& referenceData);

  // True when code belongs to "Approach" or "Site"; false for every code when disabled.
  bool IsRelated(std::string_view code) const;

  bool enabled = false;
  const CodeList* site = nullptr;
  const CodeList* approach = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_RULES_CODE_DELETION_CONTEXT_H_
