// One spell's or one episode's data: validity, errors, single fields and list fields. Belongs to
// one request and one thread.
#ifndef QUORVEL_RECORD_FIELD_SET_H_
#define QUORVEL_RECORD_FIELD_SET_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "record/grouping_error.h"

namespace quorvel {

// Orders field names byte by byte, as std::string does. Every grouping step looks fields up by
// name many times, so short names are compared eight bytes at a time rather than through memcmp.
struct FieldNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    const size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + 8 <= common; i += 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) {
        if constexpr (std::endian::native == std::endian::little) {
          x = __builtin_bswap64(x);
          y = __builtin_bswap64(y);
        }
        return x < y;
      }
    }
    for (; i < common; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
  }
};

class FieldSet {
 public:
  using List = std::vector<std::string>;

  // Returns the single field for update, creating it empty when absent.
  std::string& GetField(std::string_view name);
  // Returns the single field, or nullptr when absent (absent is not the same as empty).
  const std::string* FindField(std::string_view name) const;
  std::string* FindField(std::string_view name);
  // The text of a single field; "" when absent.
  std::string_view FieldText(std::string_view name) const;
  void SetField(std::string_view name, std::string_view value) { GetField(name).assign(value); }

  // Returns the list field for update, creating it empty when absent.
  List& GetListField(std::string_view name);
  // Returns the list field, or nullptr when absent.
  const List* FindListField(std::string_view name) const;
  List* FindListField(std::string_view name);

  void AddError(const GroupingError& error) { errors.push_back(error); }
  void AddError(std::string_view field, std::string_view value, int32_t messageCode, int32_t section);
  // index is written in decimal, with a minus sign when negative.
  void AddError(std::string_view field, std::string_view value, int32_t index, int32_t messageCode,
                int32_t section);

  void SetValid(bool value) { valid = value; }

  bool valid = false;
  std::vector<GroupingError> errors;
  std::map<std::string, std::string, FieldNameLess> fields;
  std::map<std::string, List, FieldNameLess> listFields;
};

}  // namespace quorvel

#endif  // QUORVEL_RECORD_FIELD_SET_H_
