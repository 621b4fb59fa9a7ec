// One error on a spell or an episode, and the static message and section tables it is rendered
// with. Plain value type whose texts live in a memory resource (the request's arena when the
// plug-in groups); the tables are read-only and may be shared between threads.
#ifndef QUORVEL_RECORD_GROUPING_ERROR_H_
#define QUORVEL_RECORD_GROUPING_ERROR_H_

#include <array>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

namespace quorvel {

struct GroupingError {
  std::pmr::string field;
  std::pmr::string value;  // for messageCode 1, the message text itself
  std::pmr::string index;  // decimal position, or empty
  int32_t messageCode = 0;
  int32_t section = 0;
};

// Message codes: indexes into ErrorMessages.
enum MessageCode : int32_t {
  kMsgNone = 0,
  kMsgFreeText = 1,
  kMsgBlank = 2,
  kMsgInvalid = 3,
  kMsgUZ01 = 4,
  kMsgUZ02 = 5,
  kMsgNotUnique = 6,
  kMsgTooManyEpisodes = 7,
  kMsgAgeRises = 8,
  kMsgAgeFalls = 9,
  kMsgInconsistent = 10,
  kMsgUZ05 = 11,
  kMsgUZ06 = 12,
  kMsgUZ14 = 13,
  kMsgUZ11 = 14,
  kMsgUZ21 = 15,
  kMsgUZ13 = 16,
  kMsgUZ03 = 17,
  kMsgUZ04 = 18,
  kMsgUZ15 = 19,
};

enum Section : int32_t { kSectionEpisode = 0, kSectionSpell = 1 };

extern const std::array<const char*, 20> ErrorMessages;
extern const std::array<const char*, 2> SectionNames;

// The "Message" text of an error: the free text for code 1, "" for a code without text.
std::string_view MessageText(const GroupingError& error);

// The section text of an error, "" for a section without text.
std::string_view SectionText(const GroupingError& error);

}  // namespace quorvel

#endif  // QUORVEL_RECORD_GROUPING_ERROR_H_
