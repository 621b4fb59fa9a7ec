// The input hints the schema publishes for fields: (attribute, value) pairs in publishing order.
// Built at library load, read-only afterwards; safe to read from any thread.
#ifndef QUORVEL_FIELDS_FIELD_ATTRIBUTES_H_
#define QUORVEL_FIELDS_FIELD_ATTRIBUTES_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/string_hash.h"

namespace quorvel {

using AttributeList = std::vector<std::pair<std::string, std::string>>;

class FieldAttributes {
 public:
  // The general attributes of field, or nullptr when it has none.
  static const AttributeList* Find(std::string_view field);
  // The attributes published for field in mode: the mode's own list when it has one, else the
  // general list, else nullptr. The two are never merged.
  static const AttributeList* ForMode(std::string_view mode, std::string_view field);
};

}  // namespace quorvel

#endif  // QUORVEL_FIELDS_FIELD_ATTRIBUTES_H_
