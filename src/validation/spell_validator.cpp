#include "validation/spell_validator.h"

#include <algorithm>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <string_view>

#include "record/leading_integer.h"

namespace quorvel {
namespace {

bool SameField(const FieldSet& earlier, const FieldSet& later, std::string_view name) {
  const std::string* a = earlier.FindField(name);
  const std::string* b = later.FindField(name);
  return a && b && *a == *b;
}

}  // namespace

bool SpellValidator::Validate(GroupingRecord& record) const {
  FieldSet& spell = record.spell;
  const std::vector<FieldSet>& episodes = record.episodes;
  bool verdict = true;
  if (episodes.empty() || episodes.size() > kMaxEpisodes) {
    spell.AddError("", "", kMsgTooManyEpisodes, kSectionEpisode);
    verdict = false;
  }
  if (!episodes.empty()) {
    boost::unordered_set<std::string_view, StringHash, StringEqual> seenIds;
    if (const std::string* id = episodes.front().FindField("Id")) seenIds.insert(*id);
    std::vector<bool> constantReported(constantFields.size(), false);
    bool fallReported = false;
    bool riseReported = false;
    bool repeatReported = false;
    for (std::size_t i = 1; i < episodes.size(); ++i) {
      const FieldSet& earlier = episodes[i - 1];
      const FieldSet& later = episodes[i];
      for (std::size_t c = 0; c < constantFields.size(); ++c) {
        if (SameField(earlier, later, constantFields[c])) continue;
        verdict = false;
        if (constantReported[c]) continue;
        constantReported[c] = true;
        spell.AddError(constantFields[c], "", kMsgInconsistent, kSectionEpisode);
      }

      const std::string* earlierAge = earlier.FindField("Age");
      const std::string* laterAge = later.FindField("Age");
      if (!earlierAge || !laterAge) {
        spell.AddError("Age", "Age must be present in every episode", kMsgFreeText, kSectionEpisode);
        return false;
      }
      const int64_t from = LeadingInteger::ReadWide(*earlierAge);
      const int64_t to = LeadingInteger::ReadWide(*laterAge);
      const int64_t duration = LeadingInteger::ReadWide(earlier.FieldText("EpiDurValue"));
      if (to < from) {
        verdict = false;
        if (!fallReported) spell.AddError("Age", "", kMsgAgeFalls, kSectionEpisode);
        fallReported = true;
      }
      // One more year of age is allowed for every 365 days the earlier episode lasted.
      if ((duration + 365) / 365 < to - from) {
        verdict = false;
        if (!riseReported) spell.AddError("Age", "", kMsgAgeRises, kSectionEpisode);
        riseReported = true;
      }

      const std::string* earlierId = earlier.FindField("Id");
      const std::string* laterId = later.FindField("Id");
      if (earlierId && laterId) {
        if (!seenIds.insert(*laterId).second) {
          verdict = false;
          if (!repeatReported) spell.AddError("Id", "", kMsgNotUnique, kSectionEpisode);
          repeatReported = true;
        }
      }
    }
  }
  return EpisodeValidator::Validate(spell) && verdict;
}

}  // namespace quorvel
