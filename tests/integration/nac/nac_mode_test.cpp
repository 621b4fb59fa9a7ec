// The non-admitted consultations mode as a host sees it: the demo reference data, the requests of
// examples/nac.jsonl, and a reference folder that the mode cannot be prepared from.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/plugin_library.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;
using testing::RefdataFixture;

const char* const kReferenceFiles[] = {"ValidationLists.csv", "Lists.csv",       "RuleDefs.csv",
                                       "TriggerAndRulesToHrg.csv", "Combination.csv", "Code.csv"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The plaintext demo reference files, each passed through edit (file name, text) first, for
// folders that differ from the demo folder the build enciphers.
std::map<std::string, std::string> DemoFiles(
    const std::function<std::string(const std::string&, const std::string&)>& edit = {}) {
  std::map<std::string, std::string> files;
  for (const char* name : kReferenceFiles) {
    std::string text = ReadFile(std::string(QUORVEL_SOURCE_DIR "/refdata/demo/") + name);
    files[name] = edit ? edit(name, text) : text;
  }
  return files;
}

std::vector<std::string> ExampleRequests() {
  std::istringstream in(ReadFile(QUORVEL_SOURCE_DIR "/examples/nac.jsonl"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string Text(const rapidjson::Value& value) {
  if (value.IsString()) return value.GetString();
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// The members of the first episode of a reply, by name; "Success" of the reply as "Spell.Success".
std::map<std::string, std::string> EpisodeMembers(const std::string& reply) {
  rapidjson::Document document;
  document.Parse(reply.c_str());
  std::map<std::string, std::string> members;
  if (!document.IsObject() || !document.HasMember("Episodes") || document["Episodes"].Empty()) return members;
  members["Spell.Success"] = Text(document["Success"]);
  for (const auto& member : document["Episodes"][0].GetObject()) members[member.name.GetString()] = Text(member.value);
  return members;
}

class NacDemoTest : public ::testing::Test {
 protected:
  // Other modes may fail their own preparation; only this mode's replies are judged.
  void SetUp() override { lib.prepare(QUORVEL_BUILD_DIR "/refdata/demo/"); }

  PluginLibrary lib;
};

TEST_F(NacDemoTest, ExamplesGroupAsDocumented) {
  struct Expected {
    const char* hrg;
    const char* flag;
    const char* alternative;
    const char* unbundled;
    const char* success;
  };
  const std::map<std::string, Expected> expected = {
      {"NAC-001", {"JC42C", "P", "WF01B", "[]", "true"}},
      {"NAC-002", {"JC42C", "P", "WF01A", "[]", "true"}},
      {"NAC-003", {"VC40Z", "P", "WF01A", "[]", "true"}},
      {"NAC-004", {"WF01B", "O", "WF01B", "[]", "true"}},
      {"NAC-005", {"NZ16Z", "G", "WF01B", "[]", "true"}},
      {"NAC-006", {"WF01B", "O", "WF01B", "[]", "true"}},
      {"NAC-007", {"WF02B", "O", "WF01B", "[]", "true"}},
      {"NAC-008", {"WF01A", "O", "WF01A", "[]", "true"}},
      {"NAC-009", {"WF02A", "O", "WF01A", "[]", "true"}},
      {"NAC-010", {"WF01D", "O", "WF01B", "[]", "true"}},
      {"NAC-011", {"WF02D", "O", "WF01B", "[]", "true"}},
      {"NAC-012", {"WF01C", "O", "WF01A", "[]", "true"}},
      {"NAC-013", {"WF02C", "O", "WF01A", "[]", "true"}},
      {"NAC-014", {"WF01A", "O", "WF01A", R"(["RD01A","SB14Z"])", "true"}},
      {"NAC-015", {"WF02B", "O", "WF01B", R"(["SD04A*1"])", "true"}},
      {"NAC-016", {"UZ01Z", "U", "", "[]", "false"}},
  };
  const std::vector<std::string> requests = ExampleRequests();
  ASSERT_EQ(expected.size(), requests.size());
  for (const std::string& request : requests) {
    const std::string reply = lib.Process(request);
    rapidjson::Document document;
    document.Parse(reply.c_str());
    ASSERT_TRUE(document.IsObject() && document.HasMember("Id")) << reply;
    const std::string id = document["Id"].GetString();
    ASSERT_EQ(1u, expected.count(id)) << id;
    const Expected& want = expected.at(id);
    std::map<std::string, std::string> episode = EpisodeMembers(reply);
    EXPECT_EQ(want.hrg, episode["HRG"]) << reply;
    EXPECT_EQ(want.flag, episode["GroupingMethodFlag"]) << reply;
    EXPECT_EQ(want.alternative, episode["ALT_HRG"]) << reply;
    EXPECT_EQ(want.unbundled, episode["UnbundledHRG"]) << reply;
    EXPECT_EQ(want.success, episode["Success"]) << reply;
    EXPECT_EQ(want.success, episode["Spell.Success"]) << reply;
  }
}

TEST_F(NacDemoTest, RepresentativeRepliesInFull) {
  const std::vector<std::string> requests = ExampleRequests();
  ASSERT_GE(requests.size(), 16u);
  // A procedure HRG with the alternative HRG of the main specialty.
  EXPECT_EQ(R"({"Success":true,"Id":"NAC-001","Episodes":[{"Id":"1","Success":true,"HRG":"JC42C",)"
            R"("GroupingMethodFlag":"P","DGVP":"S062","ALT_HRG":"WF01B","UnbundledHRG":[]}]})",
            lib.Process(requests[0]));
  // Imaging unbundled, chemotherapy combined and unbundled; "Procedure" comes back as received,
  // with the combined code beside it.
  EXPECT_EQ(R"({"Success":true,"Id":"NAC-014","Episodes":[{"Id":"1","Success":true,"HRG":"WF01A",)"
            R"("GroupingMethodFlag":"O","ALT_HRG":"WF01A","UnbundledHRG":["RD01A","SB14Z"],)"
            R"("Procedure":["U211","X701","X721","X701+X721"]}]})",
            lib.Process(requests[13]));
  // An unknown attendance type: ungroupable, no alternative HRG.
  EXPECT_EQ(R"({"Success":false,"Id":"NAC-016","Episodes":[{"Id":"1","Success":false,"Errors":[{"Field":)"
            R"("FIRSTATT","Message":"is invalid","Value":"7","Index":""}],"HRG":"UZ01Z","GroupingMethodFlag":"U",)"
            R"("DGVP":"S062","ALT_HRG":"","UnbundledHRG":[]}]})",
            lib.Process(requests[15]));
}

TEST_F(NacDemoTest, RecordWithoutEpisodesStaysInvalid) {
  EXPECT_EQ(R"({"Success":false,"Id":"E","Episodes":[]})", lib.Process(R"({"Group":"NAC","Spell":{"Id":"E"}})"));
}

TEST_F(NacDemoTest, SchemaDescribesTheMode) {
  rapidjson::Document schema;
  schema.Parse(lib.Schema().c_str());
  ASSERT_TRUE(schema.IsObject());
  const rapidjson::Value* nac = nullptr;
  for (const auto& mode : schema["SpellEpisode"]["Modes"].GetArray()) {
    if (std::string(mode["Name"].GetString()) == "NAC") nac = &mode;
  }
  ASSERT_NE(nullptr, nac);
  auto names = [](const rapidjson::Value& fields) {
    std::string text;
    for (const auto& field : fields.GetArray()) text += std::string(text.empty() ? "" : ",") + field["Name"].GetString();
    return text;
  };
  EXPECT_EQ("Non-Admitted Consultations (NAC)", Text((*nac)["Description"]));
  EXPECT_EQ("1", Text((*nac)["MaxEpisodes"]));
  EXPECT_EQ("true", Text((*nac)["HideSpellOutput"]));
  EXPECT_EQ(R"([{"Name":"Id","Type":"string","persistOnCopy":"true"}])", Text((*nac)["InputSpellFields"]));
  EXPECT_EQ("Id,Age,SEX,MAINSPEF,TRETSPEF,FIRSTATT,Procedure", names((*nac)["InputEpisodeFields"]));
  EXPECT_EQ("Id,Errors", names((*nac)["OutputSpellFields"]));
  EXPECT_EQ("Id,Errors,HRG,GroupingMethodFlag,DGVP,ALT_HRG,UnbundledHRG", names((*nac)["OutputEpisodeFields"]));
}

// Without "Core6" the mode cannot be prepared, and it says so rather than group without an
// alternative HRG.
TEST(NacUnpreparedTest, ModeWithoutItsTablesRefusesToGroup) {
  RefdataFixture lacking(DemoFiles([](const std::string& name, const std::string& text) {
    if (name != "TriggerAndRulesToHrg.csv") return text;
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Core6,", 0) != 0) kept += line + "\n";
    }
    return kept;
  }));
  PluginLibrary lib;
  EXPECT_FALSE(lib.prepare(lacking.Path().c_str()));
  EXPECT_STREQ("", lib.lastError());
  EXPECT_EQ(R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"NAC Processor has not been initalised",)"
            R"("Value":"","Index":"","Section":"episode"},{"Field":"PLUGIN","Message":)"
            R"("Internal grouping processor error","Value":"","Index":"","Section":"episode"}],)"
            R"("Episodes":[{"Id":"1","Success":false}]})",
            lib.Process(ExampleRequests().front()));
}

}  // namespace
}  // namespace quorvel
