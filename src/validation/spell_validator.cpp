#include "validation/spell_validator.h"

#include <algorithm>
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <unordered_set>

#include "record/leading_integer.h"

namespace quorvel {
namespace {

bool SameField(const FieldSet& earlier, const FieldSet& later, const FieldKey& name) {
  const Text* a = earlier.FindField(name);
  const Text* b = later.FindField(name);
  return a && b && *a == *b;
}

}  // namespace

bool SpellValidator::Validate(GroupingRecord& record) const {
  FieldSet& spell = record.spell;
  const std::pmr::vector<FieldSet>& episodes = record.episodes;
  bool verdict = true;
  if (episodes.empty() || episodes.size() > kMaxEpisodes) {
    spell.AddError("", "", kMsgTooManyEpisodes, kSectionEpisode);
    verdict = false;
  }
  if (!episodes.empty()) {
    // In the record's memory: a spell's checks allocate nothing of their own.
    std::pmr::unordered_set<std::string_view, StringHash, StringEqual> seenIds(episodes.size(), StringHash(),
                                                                               StringEqual(), record.get_allocator());
    if (const Text* id = episodes.front().FindField("Id")) seenIds.insert(*id);
    std::pmr::vector<FieldKey> constants(record.get_allocator());
    for (const std::string& name : constantFields) constants.push_back(FieldRegistry::Key(name));
    std::pmr::vector<char> constantReported(constantFields.size(), false, record.get_allocator());
    bool fallReported = false;
    bool riseReported = false;
    bool repeatReported = false;
    for (std::size_t i = 1; i < episodes.size(); ++i) {
      const FieldSet& earlier = episodes[i - 1];
      const FieldSet& later = episodes[i];
      for (std::size_t c = 0; c < constantFields.size(); ++c) {
        if (SameField(earlier, later, constants[c])) continue;
        verdict = false;
        if (constantReported[c]) continue;
        constantReported[c] = true;
        spell.AddError(constantFields[c], "", kMsgInconsistent, kSectionEpisode);
      }

      const Text* earlierAge = earlier.FindField("Age");
      const Text* laterAge = later.FindField("Age");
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

      const Text* earlierId = earlier.FindField("Id");
      const Text* laterId = later.FindField("Id");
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
