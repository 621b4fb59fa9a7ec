// The two lists that make a procedure code a "related code" (a qualifying approach or site code):
// what both the rule evaluation and the code deletion need to know about a code. Bound once in a
// mode's Prepare and read-only afterwards, so it may be shared by any number of threads.
#ifndef QUORVEL_RULES_RELATED_CODE_LISTS_H_
#define QUORVEL_RULES_RELATED_CODE_LISTS_H_

#include <concepts>
#include <string_view>

#include "refdata/reference_database.h"
#include "refdata/text.h"

namespace quorvel {

class RelatedCodeLists {
 public:
  // Binds the lists "Approach" then "Site" of referenceData. Returns false, leaving the lists
  // unbound, when either is absent. The references stay valid until the database is loaded again.
  bool Bind(const ReferenceDatabase& referenceData);
  // True when both lists are bound.
  bool IsBound() const { return approach != nullptr && site != nullptr; }
  // True when code belongs to "Approach" or "Site"; false for every code when unbound. The code's
  // record answers, its slot found once per text.
  template <std::same_as<Text> T>
  bool IsRelated(const T& code) const {
    return IsBound() && codes->IsRelated(code.Slot(*codes));
  }
  bool IsRelated(std::string_view code) const { return IsBound() && codes->IsRelated(codes->FindSlot(code)); }

  const CodeList* approach = nullptr;
  const CodeList* site = nullptr;
  const CodeDictionary* codes = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_RULES_RELATED_CODE_LISTS_H_
