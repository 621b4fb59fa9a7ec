#include "record/field_set.h"

#include "record/tracer.h"

namespace quorvel {

std::string& FieldSet::GetField(std::string_view name) { return fields.GetOrCreate(name); }

const std::string* FieldSet::FindField(std::string_view name) const { return fields.Find(name); }

std::string* FieldSet::FindField(std::string_view name) { return fields.Find(name); }

std::string_view FieldSet::FieldText(std::string_view name) const {
  const std::string* value = FindField(name);
  return value ? std::string_view(*value) : std::string_view();
}

FieldSet::List& FieldSet::GetListField(std::string_view name) { return listFields.GetOrCreate(name); }

const FieldSet::List* FieldSet::FindListField(std::string_view name) const { return listFields.Find(name); }

FieldSet::List* FieldSet::FindListField(std::string_view name) { return listFields.Find(name); }

void FieldSet::AddError(const GroupingError& error) {
  errors.push_back(error);
  if (tracer) [[unlikely]]
    tracer->ErrorAdded(*this, errors.back());
}

void FieldSet::AddError(std::string_view field, std::string_view value, int32_t messageCode, int32_t section) {
  errors.push_back(GroupingError{std::string(field), std::string(value), std::string(), messageCode, section});
  if (tracer) [[unlikely]]
    tracer->ErrorAdded(*this, errors.back());
}

void FieldSet::AddError(std::string_view field, std::string_view value, int32_t index, int32_t messageCode,
                        int32_t section) {
  errors.push_back(GroupingError{std::string(field), std::string(value), std::to_string(index), messageCode, section});
  if (tracer) [[unlikely]]
    tracer->ErrorAdded(*this, errors.back());
}

}  // namespace quorvel
