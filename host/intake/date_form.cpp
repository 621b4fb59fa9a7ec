#include "host/intake/date_form.h"

namespace quorvel::host {
namespace {

struct Named {
  std::string_view name;
  bool yearFirst;
  char separator;
};
constexpr Named kNamed[] = {{"YYYY-MM-DD", true, '-'},
                            {"YYYYMMDD", true, '\0'},
                            {"DD/MM/YYYY", false, '/'},
                            {"DD-MM-YYYY", false, '-'},
                            {"DD.MM.YYYY", false, '.'}};

bool Digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool IsCalendarDay(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

std::optional<DateForm> DateForm::Named(std::string_view name) {
  for (const auto& each : kNamed) {
    if (each.name == name) return DateForm(each.yearFirst ? Order::kYearFirst : Order::kDayFirst, each.separator);
  }
  return std::nullopt;
}

std::string_view DateForm::Name() const {
  for (const auto& each : kNamed) {
    if (each.yearFirst == (order_ == Order::kYearFirst) && each.separator == separator_) return each.name;
  }
  return {};
}

bool DateForm::ToCompact(std::string_view text, char (&out)[8]) const {
  std::string_view year, month, day;
  const size_t size = separator_ ? 10 : 8;
  if (text.size() != size) return false;
  if (order_ == Order::kYearFirst) {
    if (separator_ && (text[4] != separator_ || text[7] != separator_)) return false;
    year = text.substr(0, 4);
    month = text.substr(separator_ ? 5 : 4, 2);
    day = text.substr(separator_ ? 8 : 6, 2);
  } else {
    if (text[2] != separator_ || text[5] != separator_) return false;
    day = text.substr(0, 2);
    month = text.substr(3, 2);
    year = text.substr(6, 4);
  }
  if (!Digits(year) || !Digits(month) || !Digits(day)) return false;
  if (!IsCalendarDay(Number(year), Number(month), Number(day))) return false;
  year.copy(out, 4);
  month.copy(out + 4, 2);
  day.copy(out + 6, 2);
  return true;
}

}  // namespace quorvel::host
