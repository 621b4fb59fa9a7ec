// The static table of known field names and whether each is a single text or a list. Built at
// library load, read-only afterwards; safe to read from any thread.
#ifndef QUORVEL_RECORD_FIELD_TYPES_H_
#define QUORVEL_RECORD_FIELD_TYPES_H_

#include <cstdint>
#include <string_view>

#include "record/field_map.h"

namespace quorvel {

enum FieldType : int32_t { kFieldUntyped = 0, kFieldSingle = 1, kFieldList = 2 };

class FieldTypes {
 public:
  // Returns kFieldSingle or kFieldList, or kFieldUntyped for a name the table lacks.
  using Index = FieldMap<int32_t, 256>;

  static int32_t Get(std::string_view name);
  static const Index& Table();
};

}  // namespace quorvel

#endif  // QUORVEL_RECORD_FIELD_TYPES_H_
