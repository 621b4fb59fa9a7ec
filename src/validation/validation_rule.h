// One field rule of a validator: the field, the codes it must belong to and what to do with a blank
// or invalid value. A plain value, read-only once registered.
#ifndef QUORVEL_VALIDATION_VALIDATION_RULE_H_
#define QUORVEL_VALIDATION_VALIDATION_RULE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "fields/field_registry.h"
#include "refdata/reference_database.h"

namespace quorvel {

struct ValidationRule {
  std::string field;
  FieldId fieldId{};                     // field, found in the registry at registration
  const ValidationList* list = nullptr;  // none: any non-blank value is accepted
  std::string listName;                  // the name list was found under, for traces
  bool blankAllowed = false;
  int32_t fieldType = 0;            // the registry's type of field, taken at registration
  std::string replacement;          // replaces an invalid value; empty for none
  std::string reportedAs;           // field named in a single field's errors; empty for field
  std::string markerField;          // single field set to "F" after an invalid value; empty for none
  std::optional<FieldId> markerId;  // markerField, found in the registry at registration

  FieldKey Marker() const { return FieldKey{markerField, markerId}; }
};

}  // namespace quorvel

#endif  // QUORVEL_VALIDATION_VALIDATION_RULE_H_
