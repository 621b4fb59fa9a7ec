// Small helpers shared by the grouping steps of the admitted patient care and non-admitted modes:
// prefix tests, the trigger context fields and the reading of day counts. Stateless; safe on any
// thread.
#ifndef QUORVEL_STEPS_STEP_SUPPORT_H_
#define QUORVEL_STEPS_STEP_SUPPORT_H_

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "record/field_set.h"
#include "record/leading_integer.h"
#include "rules/rule_evaluation.h"

namespace quorvel {

inline bool StartsWith(std::string_view text, char c) { return !text.empty() && text.front() == c; }

// Writes value in decimal into field, reusing the field's buffer.
inline void SetNumber(FieldSet& fieldSet, FieldName field, int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  fieldSet.GetField(field).assign(digits, end);
}

// Names the list field and the 0-based position of the code that triggers the next evaluation.
inline void SetTrigger(FieldSet& fieldSet, std::string_view listField, int64_t position) {
  fieldSet.GetField(kGateTriggerField).assign(listField);
  SetNumber(fieldSet, kGateTriggerPos, position);
}

// A day count: the leading integer, 0 when the text has none.
inline int64_t DayCount(std::string_view text) { return LeadingInteger::Read(text).value_or(0); }

// The days written after "*": the text of field when it is present, not empty and not "0"; else "1".
inline std::string_view DaysText(const FieldSet& fieldSet, FieldName field) {
  const Text* days = fieldSet.FindField(field);
  return (days && !days->empty() && *days != "0") ? std::string_view(*days) : std::string_view("1");
}

// Appends hrg, '*' and days to list.
inline void AppendWithDays(FieldSet::List& list, std::string_view hrg, std::string_view days) {
  Text& element = list.emplace_back();
  element.reserve(hrg.size() + 1 + days.size());
  element.append(hrg).append(1, '*').append(days);
}

}  // namespace quorvel

#endif  // QUORVEL_STEPS_STEP_SUPPORT_H_
