// The schema document as a host reads it through CS_GetSchema.
#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.h"
#include <rapidjson/stringbuffer.h>
#include "support/plugin_library.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;

TEST(SchemaTest, BeforePreparationListsNoModes) {
  PluginLibrary lib;
  EXPECT_EQ(R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[]}})", lib.Schema());
}

TEST(SchemaTest, CapacityZeroMeasuresAndNullBufferIsRefused) {
  PluginLibrary lib;
  std::string whole = lib.Schema();
  EXPECT_EQ(whole.size(), lib.getSchema(nullptr, 0));
  EXPECT_EQ(0u, lib.getSchema(nullptr, 100));
  std::vector<char> buffer(whole.size() + 4, '#');
  EXPECT_EQ(whole.size(), lib.getSchema(buffer.data(), 10));
  EXPECT_EQ(whole.substr(0, 10) + std::string(whole.size() - 6, '#'), std::string(buffer.data(), buffer.size()));
}

// The schema of the demo reference data, parsed, with the raw text beside it.
class DemoSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_.prepare(QUORVEL_BUILD_DIR "/refdata/demo/");
    text_ = lib_.Schema();
    ASSERT_FALSE(document_.Parse(text_.c_str()).HasParseError()) << text_;
  }

  const rapidjson::Value& Mode(const char* name) const {
    for (const auto& mode : document_["SpellEpisode"]["Modes"].GetArray()) {
      if (std::string(mode["Name"].GetString()) == name) return mode;
    }
    throw std::runtime_error(std::string("no mode ") + name);
  }

  // The field object named field in the mode's member list, as compact JSON.
  std::string Field(const char* mode, const char* list, const char* field) const {
    for (const auto& object : Mode(mode)[list].GetArray()) {
      if (std::string(object["Name"].GetString()) == field) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        object.Accept(writer);
        return buffer.GetString();
      }
    }
    return "";
  }

  std::vector<std::string> Names(const char* mode, const char* list) const {
    std::vector<std::string> names;
    for (const auto& object : Mode(mode)[list].GetArray()) names.push_back(object["Name"].GetString());
    return names;
  }

  PluginLibrary lib_;
  std::string text_;
  rapidjson::Document document_;
};

TEST_F(DemoSchemaTest, StartsWithTheHeaderAndTheAdmittedMode) {
  const std::string kStart =
      R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[{"Name":"APC",)"
      R"x("Description":"Admitted Patient Care (APC)","MaxEpisodes":87,"HideSpellOutput":false,"InputSpellFields":)x"
      R"([{"Name":"Id","Type":"string","required":"true","persistOnCopy":"true"}],"InputEpisodeFields":)"
      R"([{"Name":"Id","Type":"string","required":"true"},)";
  EXPECT_EQ(kStart, text_.substr(0, kStart.size()));
}

TEST_F(DemoSchemaTest, ModesInPublishingOrderWithTheirLimits) {
  struct Case {
    const char* name;
    int maxEpisodes;
    bool hideSpellOutput;
  };
  const Case kModes[] = {{"APC", 87, false}, {"NAC", 1, true}, {"EM", 1, true}, {"ACC", 1, true},
                         {"NCC", 99, true},  {"PCC", 99, true}, {"NRD", 1, true}};
  const auto& modes = document_["SpellEpisode"]["Modes"];
  ASSERT_EQ(std::size(kModes), modes.Size());
  for (size_t i = 0; i < std::size(kModes); ++i) {
    EXPECT_STREQ(kModes[i].name, modes[i]["Name"].GetString());
    EXPECT_EQ(kModes[i].maxEpisodes, modes[i]["MaxEpisodes"].GetInt()) << kModes[i].name;
    EXPECT_EQ(kModes[i].hideSpellOutput, modes[i]["HideSpellOutput"].GetBool()) << kModes[i].name;
  }
}

TEST_F(DemoSchemaTest, AttributesComeFromTheModeListOrTheGeneralOne) {
  struct Case {
    const char* mode;
    const char* list;
    const char* field;
    const char* expected;
  };
  const Case kCases[] = {
      {"NAC", "InputSpellFields", "Id", R"({"Name":"Id","Type":"string","persistOnCopy":"true"})"},
      {"APC", "InputEpisodeFields", "Diagnosis",
       R"({"Name":"Diagnosis","Type":"stringarray","required":"true","requiredLimit":"1","uppercase":"true",)"
       R"("persistOnCopy":"true","persistOnCopyLimit":"1"})"},
      {"PCC", "InputEpisodeFields", "Diagnosis", R"({"Name":"Diagnosis","Type":"stringarray","uppercase":"true"})"},
      {"NAC", "InputEpisodeFields", "Procedure", R"({"Name":"Procedure","Type":"stringarray","uppercase":"true"})"},
      {"NRD", "InputEpisodeFields", "Age", R"({"Name":"Age","Type":"string","required":"true"})"},
      {"EM", "InputEpisodeFields", "Age", R"({"Name":"Age","Type":"string","required":"true"})"},
      {"NAC", "InputEpisodeFields", "Age",
       R"({"Name":"Age","Type":"string","required":"true","persistOnCopy":"true","default":"25"})"},
      {"NRD", "InputEpisodeFields", "RenalAccess", R"({"Name":"RenalAccess","Type":"string"})"},
      {"APC", "OutputEpisodeFields", "EpiDur", R"({"Name":"EpiDur","Type":"string"})"},
      {"APC", "OutputSpellFields", "Errors", R"({"Name":"Errors","Type":"errorarray"})"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.expected, Field(c.mode, c.list, c.field)) << c.mode << " " << c.list << " " << c.field;
  }
}

TEST_F(DemoSchemaTest, ListsExactlyWhatEachModePublishes) {
  // Spell inputs are always "Id" alone; the other lists start with their fixed entries.
  for (const auto& mode : document_["SpellEpisode"]["Modes"].GetArray()) {
    const char* name = mode["Name"].GetString();
    EXPECT_EQ(std::vector<std::string>{"Id"}, Names(name, "InputSpellFields")) << name;
    EXPECT_EQ("Id", Names(name, "InputEpisodeFields").at(0)) << name;
    for (const char* list : {"OutputSpellFields", "OutputEpisodeFields"}) {
      std::vector<std::string> names = Names(name, list);
      ASSERT_GE(names.size(), 2u) << name;
      EXPECT_EQ("Id", names[0]) << name << list;
      EXPECT_EQ("Errors", names[1]) << name << list;
    }
  }
  EXPECT_EQ((std::vector<std::string>{"Id", "PROCODET", "Age", "SEX", "CLASSPAT", "ADMISORC", "ADMIMETH", "DISDEST",
                                      "DISMETH", "EpiDur", "MAINSPEF", "NEOCARE", "TRETSPEF", "Diagnosis", "Procedure",
                                      "CRITICALCAREDAYS", "REHABILITATIONDAYS", "SPCDAYS"}),
            Names("APC", "InputEpisodeFields"));
  EXPECT_EQ((std::vector<std::string>{"Id", "Errors", "HRG", "GroupingMethodFlag", "DGVP", "PDiag", "SDiag", "EpiCount",
                                      "EpiDur", "CRITICALCAREDAYS", "PBC", "UnbundledHRG", "SpellSSC", "BP"}),
            Names("APC", "OutputSpellFields"));
  EXPECT_EQ((std::vector<std::string>{"Id", "Errors", "HRG", "GroupingMethodFlag", "DGVP", "PBC", "EpiDur",
                                      "SpellReportFlag", "UnbundledHRG", "SSC"}),
            Names("APC", "OutputEpisodeFields"));
  EXPECT_EQ((std::vector<std::string>{"Id", "Errors", "HRG", "Calc_CC_Days", "Flag"}),
            Names("ACC", "OutputEpisodeFields"));
}

}  // namespace
}  // namespace quorvel
