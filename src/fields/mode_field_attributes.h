// Per-mode attribute lists that replace a field's general attributes in that mode's schema. Built
// at library load, read-only afterwards; safe to read from any thread.
#ifndef QUORVEL_FIELDS_MODE_FIELD_ATTRIBUTES_H_
#define QUORVEL_FIELDS_MODE_FIELD_ATTRIBUTES_H_

#include <string_view>

#include "fields/field_attributes.h"

namespace quorvel {

class ModeFieldAttributes {
 public:
  // The list of mode for field, or nullptr when the mode has none for it.
  static const AttributeList* Find(std::string_view mode, std::string_view field);
};

}  // namespace quorvel

#endif  // QUORVEL_FIELDS_MODE_FIELD_ATTRIBUTES_H_
