#include "rules/related_code_lists.h"

namespace quorvel {

bool RelatedCodeLists::Bind(const ReferenceDatabase& referenceData) {
  approach = referenceData.FindList("Approach");
  site = approach ? referenceData.FindList("Site") : nullptr;
  if (!site) approach = nullptr;
  return IsBound();
}

bool RelatedCodeLists::IsRelated(std::string_view code) const {
  return IsBound() && (FindIn(*approach, code) != nullptr || FindIn(*site, code) != nullptr);
}

}  // namespace quorvel
