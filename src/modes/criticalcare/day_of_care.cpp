#include "modes/criticalcare/day_of_care.h"

#include "modes/criticalcare/calendar_date.h"

namespace quorvel {

bool DayOfCare::CheckDate(FieldSet& day, FieldName name) {
  const Text* text = day.FindField(name);
  if (!text || text->empty()) {
    day.AddError(name.Name(), "", kMsgBlank, kSectionEpisode);
    return false;
  }
  if (!CalendarDate::IsValidText(*text)) {
    day.AddError(name.Name(), *text, kMsgInvalid, kSectionEpisode);
    return false;
  }
  return true;
}

std::optional<size_t> DayOfCare::FindDominantCode(const FieldSet::List& codes, const CodeList& hierarchy,
                                                  int32_t floor) {
  std::optional<size_t> dominant;
  int32_t best = floor;
  for (size_t i = 0; i < codes.size(); ++i) {
    const int32_t* rank = ReferenceDatabase::FindCode(hierarchy, codes[i]);
    if (rank && *rank > best) {
      best = *rank;
      dominant = i;
    }
  }
  return dominant;
}

}  // namespace quorvel
