// A one-line text form of a field set, so test tables state inputs and expected results compactly:
// "Procedure=[P,,S1];DGVP=P" has the list field "Procedure" (P, empty, S1) and the single field
// "DGVP". "[]" is an empty list. Names are written in order, single fields first. Test-only; no
// escaping, so values hold no ',', ';', '[' or ']'.
#ifndef QUORVEL_TESTS_SUPPORT_FIELD_SET_TEXT_H_
#define QUORVEL_TESTS_SUPPORT_FIELD_SET_TEXT_H_

#include <string>
#include <string_view>

#include "record/field_set.h"

namespace quorvel::testing {

inline FieldSet ParseFieldSet(std::string_view text) {
  FieldSet fieldSet;
  while (!text.empty()) {
    const std::size_t end = text.find(';');
    std::string_view item = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
      FieldSet::List& list = fieldSet.GetListField(name);
      value = value.substr(1, value.size() - 2);
      if (value.empty()) continue;
      while (true) {
        const std::size_t comma = value.find(',');
        list.emplace_back(value.substr(0, comma));
        if (comma == std::string_view::npos) break;
        value = value.substr(comma + 1);
      }
    } else {
      fieldSet.SetField(name, value);
    }
  }
  return fieldSet;
}

inline std::string FieldSetText(const FieldSet& fieldSet) {
  std::string text;
  auto separate = [&text] {
    if (!text.empty()) text += ';';
  };
  for (const auto& [name, value] : fieldSet.Fields()) {
    separate();
    text.append(name).append("=").append(*value);
  }
  for (const auto& [name, list] : fieldSet.ListFields()) {
    separate();
    text.append(name).append("=[");
    for (std::size_t i = 0; i < list->size(); ++i) text.append(i ? "," : "").append((*list)[i]);
    text += ']';
  }
  return text;
}

// The errors of a field set, one "field|value|index|message|section" per line.
inline std::string ErrorsText(const FieldSet& fieldSet) {
  std::string text;
  for (const GroupingError& error : fieldSet.errors)
    text += std::string(error.field) + "|" + std::string(error.value) + "|" + std::string(error.index) + "|" +
            std::to_string(error.messageCode) + "|" + std::to_string(error.section) + "\n";
  return text;
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_FIELD_SET_TEXT_H_
