#include <gtest/gtest.h>

#include <string>

#include "fields/field_attributes.h"

namespace quorvel {
namespace {

std::string Dump(const AttributeList* attributes) {
  if (!attributes) return "(none)";
  std::string text;
  for (const auto& [name, value] : *attributes) text += name + "=" + value + ";";
  return text;
}

TEST(FieldAttributesTest, ModeListReplacesTheGeneralOne) {
  struct Case {
    const char* mode;
    const char* field;
    const char* expected;
  };
  const Case kCases[] = {
      {"APC", "Diagnosis", "required=true;requiredLimit=1;uppercase=true;persistOnCopy=true;persistOnCopyLimit=1;"},
      {"PCC", "Diagnosis", "uppercase=true;"},
      {"NAC", "Diagnosis", "uppercase=true;persistOnCopy=true;persistOnCopyLimit=1;"},
      {"NRD", "Age", "required=true;"},
      {"EM", "Age", "required=true;"},
      {"APC", "Age", "required=true;persistOnCopy=true;default=25;"},
      {"NCC", "NEOCARE", "default=8;persistOnCopy=true;"},
      {"ACC", "CCL3D", "default=1;"},
      {"NRD", "RenalAccess", "(none)"},
      {"XYZ", "Id", "persistOnCopy=true;"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.expected, Dump(FieldAttributes::ForMode(c.mode, c.field))) << c.mode << c.field;
}

}  // namespace
}  // namespace quorvel
