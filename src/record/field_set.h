// One spell's or one episode's data: validity, errors, single fields and list fields. Belongs to
// one request and one thread.
#ifndef QUORVEL_RECORD_FIELD_SET_H_
#define QUORVEL_RECORD_FIELD_SET_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record/field_map.h"
#include "record/grouping_error.h"

namespace quorvel {

class Tracer;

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
  void SetField(std::string_view name, std::string_view value) { fields.Set(name, value); }

  // Returns the list field for update, creating it empty when absent.
  List& GetListField(std::string_view name);
  // Returns the list field, or nullptr when absent.
  const List* FindListField(std::string_view name) const;
  List* FindListField(std::string_view name);

  void AddError(const GroupingError& error);
  void AddError(std::string_view field, std::string_view value, int32_t messageCode, int32_t section);
  // index is written in decimal, with a minus sign when negative.
  void AddError(std::string_view field, std::string_view value, int32_t index, int32_t messageCode, int32_t section);

  void SetValid(bool value) { valid = value; }

  bool valid = false;
  std::vector<GroupingError> errors;
  // An admitted episode ends with a few dozen single fields but under ten list fields.
  FieldMap<std::string, 64> fields;
  FieldMap<List, 16> listFields;
  // The trace this field set reports its grouping to, when the request is explained; null otherwise.
  Tracer* tracer = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_RECORD_FIELD_SET_H_
