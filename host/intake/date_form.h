// A form dates are written in by an extract ("DD/MM/YYYY", "YYYY-MM-DD", ...), and the reading of
// a date in that form into the plug-in's YYYYMMDD. Immutable; safe to share.
#ifndef QUORVEL_HOST_INTAKE_DATE_FORM_H_
#define QUORVEL_HOST_INTAKE_DATE_FORM_H_

#include <optional>
#include <string_view>

namespace quorvel::host {

class DateForm {
 public:
  // The forms a column map may name, as a list for messages.
  static constexpr std::string_view kForms = "YYYY-MM-DD, YYYYMMDD, DD/MM/YYYY, DD-MM-YYYY or DD.MM.YYYY";

  // The form of that name (one of kForms), or nullopt.
  static std::optional<DateForm> Named(std::string_view name);

  std::string_view Name() const;
  // Writes text, a date of this form, as YYYYMMDD into out; false when text is not of the form or
  // names no day of the calendar (a 13th month, 31 April, 29 February of a common year).
  bool ToCompact(std::string_view text, char (&out)[8]) const;

 private:
  enum class Order { kYearFirst, kDayFirst };
  constexpr DateForm(Order order, char separator) : order_(order), separator_(separator) {}

  Order order_;
  char separator_;  // '\0': none
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_DATE_FORM_H_
