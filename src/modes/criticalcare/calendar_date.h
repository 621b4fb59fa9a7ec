// Date texts of the critical care records: eight characters, four of year, two of month and two
// of day, valid for the Gregorian years 1583 to 4999. Stateless; safe to share between threads.
#ifndef QUORVEL_MODES_CRITICALCARE_CALENDAR_DATE_H_
#define QUORVEL_MODES_CRITICALCARE_CALENDAR_DATE_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

class CalendarDate {
 public:
  struct Parts {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
  };

  // The year, month and day of a text of exactly eight characters, each part read as a leading
  // integer (blanks and a sign accepted); nullopt for another length or a part without a number.
  // The parts are not checked against the calendar.
  static std::optional<Parts> Read(std::string_view text);
  // Whether the parts name a day of the Gregorian calendar in the years 1583 to 4999.
  static bool IsValid(const Parts& date);
  // Whether text reads as a valid date.
  static bool IsValidText(std::string_view text);
  static bool IsLeapYear(int32_t year);
  // Consecutive days have consecutive numbers; only meaningful for a valid date.
  static int64_t DayNumber(const Parts& date);
  // The number of days from the date text from to the date text to, negative when to comes
  // first; nullopt when either text is not a valid date.
  static std::optional<int64_t> DaysBetween(std::string_view from, std::string_view to);
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_CRITICALCARE_CALENDAR_DATE_H_
