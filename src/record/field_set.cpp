#include "record/field_set.h"

namespace quorvel {

std::string& FieldSet::GetField(std::string_view name) {
  auto it = fields.lower_bound(name);
  if (it == fields.end() || it->first != name) it = fields.emplace_hint(it, std::string(name), std::string());
  return it->second;
}

const std::string* FieldSet::FindField(std::string_view name) const {
  auto it = fields.find(name);
  return it == fields.end() ? nullptr : &it->second;
}

std::string* FieldSet::FindField(std::string_view name) {
  auto it = fields.find(name);
  return it == fields.end() ? nullptr : &it->second;
}

std::string_view FieldSet::FieldText(std::string_view name) const {
  const std::string* value = FindField(name);
  return value ? std::string_view(*value) : std::string_view();
}

FieldSet::List& FieldSet::GetListField(std::string_view name) {
  auto it = listFields.lower_bound(name);
  if (it == listFields.end() || it->first != name) it = listFields.emplace_hint(it, std::string(name), List());
  return it->second;
}

const FieldSet::List* FieldSet::FindListField(std::string_view name) const {
  auto it = listFields.find(name);
  return it == listFields.end() ? nullptr : &it->second;
}

FieldSet::List* FieldSet::FindListField(std::string_view name) {
  auto it = listFields.find(name);
  return it == listFields.end() ? nullptr : &it->second;
}

void FieldSet::AddError(std::string_view field, std::string_view value, int32_t messageCode, int32_t section) {
  errors.push_back(GroupingError{std::string(field), std::string(value), std::string(), messageCode, section});
}

void FieldSet::AddError(std::string_view field, std::string_view value, int32_t index, int32_t messageCode,
                        int32_t section) {
  errors.push_back(
      GroupingError{std::string(field), std::string(value), std::to_string(index), messageCode, section});
}

}  // namespace quorvel
