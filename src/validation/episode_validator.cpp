#include "validation/episode_validator.h"

#include "record/field_types.h"

namespace quorvel {

bool EpisodeValidator::AddRule(std::string_view field, std::string_view listName, bool blankAllowed,
                               std::string_view replacement, std::string_view reportedAs,
                               std::string_view markerField) {
  ValidationRule rule;
  rule.field.assign(field);
  rule.fieldType = FieldTypes::Get(field);
  if (!listName.empty()) {
    rule.list = validationLists_ ? FindIn(*validationLists_, listName) : nullptr;
    if (!rule.list) return false;
  }
  rule.blankAllowed = blankAllowed;
  rule.replacement.assign(replacement);
  rule.reportedAs.assign(reportedAs);
  rule.markerField.assign(markerField);
  rules_.push_back(std::move(rule));
  return true;
}

bool EpisodeValidator::Validate(FieldSet&) const { return true; }

bool EpisodeValidator::ValidateSingle(const ValidationRule&, FieldSet&) const { return true; }

bool EpisodeValidator::ValidateList(const ValidationRule&, FieldSet&) const { return true; }

}  // namespace quorvel
