#include "validation/episode_validator.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "record/tracer.h"

namespace quorvel {

bool EpisodeValidator::AddRule(std::string_view field, std::string_view listName, bool blankAllowed,
                               std::string_view replacement, std::string_view reportedAs,
                               std::string_view markerField) {
  ValidationRule rule;
  const std::optional<FieldId> id = FieldRegistry::Find(field);
  rule.fieldType = id ? FieldRegistry::Type(*id) : kFieldUntyped;
  if (rule.fieldType == kFieldUntyped) {
    throw std::logic_error("EpisodeValidator - rule field '" + std::string(field) + "' has no type");
  }
  if (!listName.empty()) {
    rule.list = referenceData_ ? referenceData_->FindValidationList(listName) : nullptr;
    if (!rule.list) return false;
    rule.listName.assign(listName);
  }
  rule.fieldId = *id;
  rule.field.assign(field);
  rule.blankAllowed = blankAllowed;
  rule.replacement.assign(replacement);
  rule.reportedAs.assign(reportedAs);
  rule.markerField.assign(markerField);
  rule.markerId = FieldRegistry::Find(markerField);
  rules_.push_back(std::move(rule));
  return true;
}

bool EpisodeValidator::Validate(FieldSet& fieldSet) const {
  bool verdict = true;
  for (const ValidationRule& rule : rules_) {
    switch (rule.fieldType) {
      case kFieldSingle:
        verdict = ValidateSingle(rule, fieldSet) && verdict;
        break;
      case kFieldList:
        verdict = ValidateList(rule, fieldSet) && verdict;
        break;
      default:
        break;
    }
  }
  return verdict;
}

void EpisodeValidator::TraceRule(const ValidationRule& rule, const FieldSet& fieldSet, bool replaced,
                                 bool marked) const {
  const auto number = static_cast<int32_t>(&rule - rules_.data()) + 1;
  fieldSet.tracer->ValidationOfLastError(number, rule.listName, rule.blankAllowed,
                                         replaced ? std::string_view(rule.replacement) : std::string_view(),
                                         marked ? std::string_view(rule.markerField) : std::string_view());
}

bool EpisodeValidator::ValidateSingle(const ValidationRule& rule, FieldSet& fieldSet) const {
  const std::string& reported = rule.reportedAs.empty() ? rule.field : rule.reportedAs;
  Text* value = fieldSet.FindField(rule.fieldId);
  if (!value || value->empty()) {
    if (rule.blankAllowed) return true;
    if (!value) fieldSet.GetField(rule.fieldId);
    fieldSet.AddError(reported, "", kMsgBlank, GetSection());
    if (fieldSet.tracer) [[unlikely]]
      TraceRule(rule, fieldSet, false, false);
    return false;
  }
  if (!rule.list || rule.list->Contains(*value)) return true;
  fieldSet.AddError(reported, *value, kMsgInvalid, GetSection());
  if (!rule.replacement.empty()) *value = rule.replacement;
  const bool marked = !rule.markerField.empty() && !fieldSet.FindField(rule.Marker());
  if (marked) fieldSet.GetField(rule.Marker()) = "F";
  if (fieldSet.tracer) [[unlikely]]
    TraceRule(rule, fieldSet, !rule.replacement.empty(), marked);
  return false;
}

bool EpisodeValidator::ValidateList(const ValidationRule& rule, FieldSet& fieldSet) const {
  FieldSet::List* values = fieldSet.FindListField(rule.fieldId);
  if (!values) {
    if (rule.blankAllowed) return true;
    fieldSet.GetListField(rule.fieldId);
    fieldSet.AddError(rule.field, "", 0, kMsgBlank, GetSection());
    if (fieldSet.tracer) [[unlikely]]
      TraceRule(rule, fieldSet, false, false);
    return false;
  }
  // Without a list every element is accepted, as a single field without a list accepts any value.
  if (!rule.list) return true;
  bool verdict = true;
  for (std::size_t i = 0; i < values->size(); ++i) {
    Text& value = (*values)[i];
    if (value.empty() && rule.blankAllowed) continue;
    if (rule.list->Contains(value)) continue;
    verdict = false;
    fieldSet.AddError(rule.field, value, static_cast<int32_t>(i), kMsgInvalid, GetSection());
    if (!rule.replacement.empty()) value = rule.replacement;
    if (fieldSet.tracer) [[unlikely]]
      TraceRule(rule, fieldSet, !rule.replacement.empty(), false);
  }
  return verdict;
}

}  // namespace quorvel
