#include "plugin/prepared_state.h"

#include <algorithm>
#include <initializer_list>

namespace quorvel {

PreparedState::Outcome PreparedState::Prepare(const char* folder, const std::string& key) {
  if (!folder || !referenceData.Load(folder, key)) return Outcome::kNotLoaded;
  for (IModeProcessor* mode : std::initializer_list<IModeProcessor*>{
           &renalProcessor, &nacProcessor, &apcProcessor, &nccProcessor, &accProcessor, &emProcessor, &pccProcessor}) {
    modes.emplace(mode->GetName(), mode);
  }
  // Every mode is prepared, in name order, even after one has failed.
  for (auto& [name, mode] : modes) {
    if (mode->Prepare(referenceData)) preparedModes.insert(name);
  }
  return preparedModes.size() == modes.size() ? Outcome::kPrepared : Outcome::kPartly;
}

bool PreparedState::Covers(const PreparedState& other) const {
  return std::includes(preparedModes.begin(), preparedModes.end(), other.preparedModes.begin(),
                       other.preparedModes.end());
}

}  // namespace quorvel
