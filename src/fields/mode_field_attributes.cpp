#include "fields/mode_field_attributes.h"

#include <initializer_list>

namespace quorvel {
namespace {

StringMap<StringMap<AttributeList>> Build() {
  StringMap<StringMap<AttributeList>> table;
  auto add = [&table](const char* mode, const char* field,
                      std::initializer_list<std::pair<const char*, const char*>> pairs) {
    AttributeList& list = table[mode][field];
    for (const auto& [name, value] : pairs) list.emplace_back(name, value);
  };
  add("APC", "Id", {{"required", "true"}, {"persistOnCopy", "true"}});
  add("APC", "PROCODET", {{"required", "true"}, {"default", "XXX"}, {"persistOnCopy", "true"}});
  add("APC", "Diagnosis",
      {{"required", "true"},
       {"requiredLimit", "1"},
       {"uppercase", "true"},
       {"persistOnCopy", "true"},
       {"persistOnCopyLimit", "1"}});
  add("NRD", "Age", {{"required", "true"}});
  add("EM", "Age", {{"required", "true"}});
  add("PCC", "Diagnosis", {{"uppercase", "true"}});
  return table;
}

const StringMap<StringMap<AttributeList>> kTable = Build();

}  // namespace

const AttributeList* ModeFieldAttributes::Find(std::string_view mode, std::string_view field) {
  const StringMap<AttributeList>* fields = FindIn(kTable, mode);
  return fields ? FindIn(*fields, field) : nullptr;
}

}  // namespace quorvel
