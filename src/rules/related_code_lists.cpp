#include "rules/related_code_lists.h"

namespace quorvel {

bool RelatedCodeLists::Bind(const ReferenceDatabase& referenceData) {
  *this = RelatedCodeLists();
  approach = referenceData.FindList("Approach");
  site = approach ? referenceData.FindList("Site") : nullptr;
  if (!site) {
    approach = nullptr;
    return false;
  }
  codes = &referenceData.Codes();
  return true;
}

}  // namespace quorvel
