#include "modes/criticalcare/calendar_date.h"

#include "record/leading_integer.h"

namespace quorvel {

std::optional<CalendarDate::Parts> CalendarDate::Read(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  std::optional<int32_t> year = LeadingInteger::ReadClamped(text.substr(0, 4));
  std::optional<int32_t> month = LeadingInteger::ReadClamped(text.substr(4, 2));
  std::optional<int32_t> day = LeadingInteger::ReadClamped(text.substr(6, 2));
  if (!year || !month || !day) return std::nullopt;
  return Parts{*year, *month, *day};
}

bool CalendarDate::IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool CalendarDate::IsValid(const Parts& date) {
  if (date.year < 1583 || date.year > 4999 || date.month < 1 || date.month > 12 || date.day < 1) return false;
  static constexpr int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t days = kDaysInMonth[date.month - 1];
  if (date.month == 2 && IsLeapYear(date.year)) days = 29;
  return date.day <= days;
}

bool CalendarDate::IsValidText(std::string_view text) {
  std::optional<Parts> date = Read(text);
  return date && IsValid(*date);
}

int64_t CalendarDate::DayNumber(const Parts& date) {
  // Counting years from March puts the leap day last, so month lengths follow (153 m + 2) / 5.
  int64_t a = (14 - date.month) / 12;
  int64_t y = date.year + 4800 - a;
  int64_t m = date.month + 12 * a - 3;
  return date.day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400;
}

std::optional<int64_t> CalendarDate::DaysBetween(std::string_view from, std::string_view to) {
  std::optional<Parts> start = Read(from);
  std::optional<Parts> end = Read(to);
  if (!start || !end || !IsValid(*start) || !IsValid(*end)) return std::nullopt;
  return DayNumber(*end) - DayNumber(*start);
}

}  // namespace quorvel
