// Finds the values of a grouping request that the plug-in passes over for their JSON type: an
// input field the schema types as a text given as anything but a JSON string ("Age":71), a list
// field given as anything but an array ("Diagnosis":"M161"), and a list element that is not a
// string. The plug-in takes no such value and groups as if it were absent, so a record can be
// reported as blank, or grouped without a code, for a value it holds. Built once from the schema;
// Scan is const and may run on many threads at once.
#ifndef QUORVEL_HOST_INTAKE_WRONG_TYPE_SCANNER_H_
#define QUORVEL_HOST_INTAKE_WRONG_TYPE_SCANNER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/string_hash.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {

class WrongTypeScanner {
 public:
  enum class Found { kText, kNumber, kBoolean, kNull, kObject, kList };
  struct WrongValue {
    std::string_view field;  // into the scanned request
    Found found;
    bool listExpected;  // the field is a list field
    bool inList;        // an element of the list, rather than the field's value
  };

  // The type of every input field of the schema's modes; a name typed differently by two modes is
  // not checked.
  explicit WrongTypeScanner(const SchemaInfo& schema);

  // Fills out with the wrong values of the spell and its episodes, in request order. request: a
  // line the plug-in read as a request; other text is scanned no further than it makes sense.
  // method, when given, gets the request's "Group" text (into request), or empty when it has none
  // written without escapes.
  void Scan(std::string_view request, std::vector<WrongValue>& out, std::string_view* method = nullptr) const;

  // "a number where a text is expected", "a text where a list is expected", "a number in the list
  // where texts are expected": what a summary says of a wrong value.
  static std::string Describe(const WrongValue& value);

 private:
  enum Kind : char { kUnknown = 0, kSingle = 1, kMany = 2 };
  class Cursor;

  Kind KindOf(std::string_view field) const;
  bool IsList(std::string_view field) const;
  void ScanSpell(Cursor& in, std::vector<WrongValue>& out) const;
  void ScanEpisode(Cursor& in, std::vector<WrongValue>& out) const;
  void CheckMember(std::string_view field, Cursor& in, std::vector<WrongValue>& out) const;

  StringMap<char> kinds_;
  std::vector<std::string> lists_;  // the list fields, checked for every string value
  char listFirsts_[256] = {};       // first letters of list fields
  uint64_t listLengths_ = 0;        // bit n: a list field of n letters
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_WRONG_TYPE_SCANNER_H_
