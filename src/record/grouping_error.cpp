#include "record/grouping_error.h"

namespace quorvel {

const std::array<const char*, 20> ErrorMessages = {
    "",
    "Backwards compatibility",
    "is blank",
    "is invalid",
    "UZ01 - Invalid Primary Diagnosis",
    "UZ02 - Poorly Coded Primary Diagnosis",
    "is not unique in the spell",
    "Spell exceeds 87 episodes",
    "rises by more than expected in the spell",
    "falls in episodes in the spell",
    "is inconsistent in spell",
    "UZ05 - Invalid procedure for Casemix grouping purposes",
    "UZ06 - Poorly coded procedure for Casemix grouping purposes",
    "UZ14 - Renal (NRD) Error",
    "UZ11 - Neonatal Critical Care Error",
    "UZ21 - CCAC Inappropriate for NCC",
    "UZ13 - ACC grouping error",
    "UZ03 - Diagnosis Conflicts with Age",
    "UZ04 - Diagnosis Conflicts with Anatomical Site",
    "UZ15 - Burns primary diagnosis code of unspecified body region or with no subsequent total body "
    "surface area(TBSA) code",
};

const std::array<const char*, 2> SectionNames = {"episode", "spell"};

std::string_view MessageText(const GroupingError& error) {
  if (error.messageCode == kMsgFreeText) return error.value;
  if (error.messageCode < 0 || static_cast<size_t>(error.messageCode) >= ErrorMessages.size()) return {};
  return ErrorMessages[error.messageCode];
}

std::string_view SectionText(const GroupingError& error) {
  if (error.section < 0 || static_cast<size_t>(error.section) >= SectionNames.size()) return {};
  return SectionNames[error.section];
}

}  // namespace quorvel
