#include "rules/code_deletion_context.h"

namespace quorvel {

bool CodeDeletionContext::Bind(const ReferenceDatabase& referenceData) {
  approach = referenceData.FindList("Approach");
  site = approach ? referenceData.FindList("Site") : nullptr;
  if (!site) approach = nullptr;
  return IsBound();
}

bool CodeDeletionContext::IsRelated(std::string_view code) const {
  return IsBound() && (FindIn(*approach, code) != nullptr || FindIn(*site, code) != nullptr);
}

}  // namespace quorvel
