#include "fields/field_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

std::string Dump(std::span<const FieldAttribute> attributes) {
  if (attributes.empty()) return "(none)";
  std::string text;
  for (const FieldAttribute& attribute : attributes)
    text.append(attribute.name).append("=").append(attribute.value) += ";";
  return text;
}

TEST(FieldRegistryTest, KnowsEveryNameOnceWithItsType) {
  EXPECT_EQ(87u, FieldRegistry::TypedCount());
  EXPECT_EQ(kFieldList, FieldRegistry::TypeOf("Procedure"));
  EXPECT_EQ(kFieldSingle, FieldRegistry::TypeOf("ADMIMETH"));
  EXPECT_EQ(kFieldUntyped, FieldRegistry::TypeOf("procedure"));
  EXPECT_EQ(kFieldUntyped, FieldRegistry::TypeOf("GateTriggerField"));
  // A working field has an id (a slot in every field set) though no type; a name the code never
  // uses has neither.
  EXPECT_TRUE(FieldRegistry::Find("GateTriggerField").has_value());
  EXPECT_FALSE(FieldRegistry::Find("procedure").has_value());
  // Each name once: its id gives it back.
  for (size_t i = 0; i < kFieldCount; ++i) {
    const auto id = static_cast<FieldId>(i);
    EXPECT_EQ(id, FieldRegistry::Find(FieldRegistry::Name(id))) << FieldRegistry::Name(id);
  }
}

TEST(FieldRegistryTest, ModeListReplacesTheGeneralOne) {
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
      {"NCC", "DISDATE", "required=true;default=20210410;persistOnCopy=true;date=true;form=YYYYMMDD;"},
      {"ACC", "CC_Start_Date", "default=20210401;form=YYYYMMDD;"},
      {"PCC", "CCDate", "required=true;default=20210401;incrementOnCopy=1;date=true;form=YYYYMMDD;"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.expected, Dump(FieldRegistry::Attributes(c.mode, c.field))) << c.mode << c.field;
  EXPECT_EQ("form=the episode's order in the spell, 1 to 87;", Dump(FieldRegistry::EpisodeIdAttributes("APC")));
  EXPECT_EQ("(none)", Dump(FieldRegistry::EpisodeIdAttributes("NAC")));
}

}  // namespace
}  // namespace quorvel
