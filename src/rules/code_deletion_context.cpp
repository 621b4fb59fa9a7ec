#include "rules/code_deletion_context.h"

namespace quorvel {

bool CodeDeletionContext::Bind(const ReferenceDatabase& referenceData) {
  approach = referenceData.FindList("Approach");
  site = approach ? referenceData.FindList("Site") : nullptr;
  enabled = approach != nullptr && site != nullptr;
  if (!enabled) approach = site = nullptr;
  return enabled;
}

bool CodeDeletionContext::IsRelated(std::string_view code) const {
  return enabled && (FindIn(*approach, code) != nullptr || FindIn(*site, code) != nullptr);
}

}  // namespace quorvel
