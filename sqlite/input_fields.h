// The input episode fields of each grouping method, read from the plug-in's schema document: their
// names as the schema writes them and whether each is a list, found by a column name that may
// differ in case. Read-only once made; safe to share between threads.
#ifndef QUORVEL_SQLITE_INPUT_FIELDS_H_
#define QUORVEL_SQLITE_INPUT_FIELDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::sqlite {

struct InputField {
  std::string name;
  bool list = false;  // "stringarray" in the schema
};

struct ModeInputs {
  std::string name;
  std::vector<InputField> fields;

  // The index of the field named so ignoring ASCII case, or -1.
  int Find(std::string_view column) const;
};

class InputFields {
 public:
  // Reads the modes of a schema document; a document that is not one gives no modes.
  explicit InputFields(std::string_view schema);

  // The method named exactly so, or nullptr.
  const ModeInputs* Find(std::string_view method) const;

 private:
  std::vector<ModeInputs> modes_;
};

}  // namespace quorvel::sqlite

#endif  // QUORVEL_SQLITE_INPUT_FIELDS_H_
