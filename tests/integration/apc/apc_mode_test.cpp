// Admitted patient care spells through the real boundary, on the built library and the demo
// reference folder: the episode limit, a spell-level procedure in a request of several episodes,
// the spell lists that only grouping makes, and a folder the mode cannot be prepared from. The
// example requests' replies are pinned by the golden test.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/plugin_library.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;

constexpr const char* kDemoFolder = QUORVEL_BUILD_DIR "/refdata/demo/";

// The example requests, by spell "Id".
struct Examples {
  Examples() {
    std::ifstream in(QUORVEL_SOURCE_DIR "/examples/apc.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      rapidjson::Document document;
      document.Parse(line.c_str());
      byId[document["Spell"]["Id"].GetString()] = line;
    }
  }
  std::map<std::string, std::string> byId;
};

const Examples& TheExamples() {
  static const Examples examples;
  return examples;
}

std::unique_ptr<PluginLibrary> PreparedOnDemo() {
  auto lib = std::make_unique<PluginLibrary>();
  lib->prepare(kDemoFolder);  // false while another mode lacks its data: only APC replies matter here
  return lib;
}

// Member name of the reply's spell (or of its episode number episode, from 0) as text; "-" when absent.
std::string Member(const std::string& reply, const char* name, int episode = -1) {
  rapidjson::Document document;
  document.Parse(reply.c_str());
  if (!document.IsObject()) return "not an object";
  const rapidjson::Value* part = &document;
  if (episode >= 0) {
    if (!document.HasMember("Episodes") || static_cast<int>(document["Episodes"].Size()) <= episode) return "-";
    part = &document["Episodes"][episode];
  }
  if (!part->HasMember(name)) return "-";
  const rapidjson::Value& value = (*part)[name];
  if (value.IsString()) return value.GetString();
  if (value.IsBool()) return value.GetBool() ? "true" : "false";
  std::string text = "[";
  if (value.IsArray()) {
    for (const auto& element : value.GetArray()) {
      if (text.size() > 1) text += ',';
      text += element.IsString() ? element.GetString()
                                 : (element.HasMember("Message") ? element["Message"].GetString() : "?");
    }
  }
  return text + "]";
}

// A spell of n copies of one medical episode, with Ids "1" to n.
std::string SpellOf(int n) {
  std::string request = R"({"Group":"APC","Spell":{"Id":"LONG","Episodes":[)";
  for (int i = 1; i <= n; ++i) {
    request += std::string(i > 1 ? "," : "") + R"({"Id":")" + std::to_string(i) +
               R"(","PROCODET":"RZZ","Age":"70","SEX":"2","CLASSPAT":"1","ADMISORC":"19","ADMIMETH":"21",)"
               R"("DISDEST":"19","DISMETH":"1","EpiDur":"1","MAINSPEF":"300","TRETSPEF":"300","Diagnosis":["J189"]})";
  }
  return request + "]}}";
}

TEST(APCModeTest, EightySevenEpisodesGroupAndEightyEightDoNot) {
  auto lib = PreparedOnDemo();
  const std::string full = lib->Process(SpellOf(87));
  EXPECT_EQ("true", Member(full, "Success")) << full.substr(0, 400);
  EXPECT_EQ("-", Member(full, "Errors"));
  EXPECT_EQ("DZ11C", Member(full, "HRG"));
  EXPECT_EQ("87", Member(full, "EpiCount"));
  EXPECT_EQ("87", Member(full, "EpiDur"));
  EXPECT_EQ("true", Member(full, "Success", 86));

  const std::string over = lib->Process(SpellOf(88));
  EXPECT_EQ("false", Member(over, "Success"));
  EXPECT_EQ("[Spell exceeds 87 episodes]", Member(over, "Errors"));
  EXPECT_EQ("UZ01Z", Member(over, "HRG"));
  EXPECT_EQ("88", Member(over, "EpiCount"));
  // Episode identifiers run from 1 to 87, so the 88th is reported on the episode itself.
  EXPECT_EQ("[is invalid]", Member(over, "Errors", 87));
  EXPECT_EQ("true", Member(over, "Success", 86));
}

TEST(APCModeTest, ASpellLevelProcedureInAMultiEpisodeRequestGroupsWithoutHarm) {
  auto lib = PreparedOnDemo();
  std::string request = TheExamples().byId.at("APC-CARD-01");
  // The spell carries procedures of its own, ranked above every episode's.
  request.replace(request.find(R"("Episodes")"), 10, R"("Procedure":["K401","W371",""],"Episodes")");
  const std::string reply = lib->Process(request);
  EXPECT_EQ("true", Member(reply, "Success")) << reply;
  EXPECT_EQ("K401", Member(reply, "DGVP"));
  EXPECT_EQ("I210", Member(reply, "PDiag")) << "the episode is still chosen by the episodes' own procedures";
  EXPECT_EQ("1", Member(reply, "SpellReportFlag", 1));
}

// Spell fields that only grouping makes: "ProcedureOld" comes from the episodes' appends alone,
// and "SpellSSC" is always the spell's "SSC" (empty when it has none), whatever the request sent.
TEST(APCModeTest, SpellListsAreTheEpisodesAndTheSpellsOwnNotTheRequests) {
  auto lib = PreparedOnDemo();
  const std::string& surgical = TheExamples().byId.at("APC-SURG-01");
  const std::string& cardiac = TheExamples().byId.at("APC-CARD-01");
  // Puts text right after the first occurrence of after in request.
  auto with = [](std::string request, const std::string& after, const std::string& text) {
    request.insert(request.find(after) + after.size(), text);
    return request;
  };
  const std::string extraOld = R"(,"ExtraSpellItems":["ProcedureOld"]})";
  struct Case {
    const char* name;
    std::string request;
    const char* field;
    const char* expected;
  };
  const Case kCases[] = {
      {"no episodes: no episode appended, so no list",
       R"({"Group":"APC","Spell":{"Id":"Z","Episodes":[]},"ExtraSpellItems":["ProcedureOld"]})", "ProcedureOld", "-"},
      {"several episodes: their lists joined", cardiac.substr(0, cardiac.size() - 1) + extraOld, "ProcedureOld",
       "[K401]"},
      {"one episode without SSC: the request's SpellSSC replaced",
       with(surgical, R"("Id":"1",)", R"("SpellSSC":["OLD"],)"), "SpellSSC", "[]"},
      {"one episode with SSC: copied over the request's",
       with(surgical, R"("Id":"1",)", R"("SSC":["NCBPS01A"],"SpellSSC":["OLD"],)"), "SpellSSC", "[NCBPS01A]"},
      {"several episodes without SSC: the request's SpellSSC replaced",
       with(cardiac, R"("Id":"APC-CARD-01",)", R"("SpellSSC":["OLD"],)"), "SpellSSC", "[]"},
  };
  for (const Case& c : kCases) {
    const std::string reply = lib->Process(c.request);
    // The spell outputs are written (the mode ran), a spell without episodes being ungroupable.
    EXPECT_NE("-", Member(reply, "EpiCount")) << c.name << "\n" << reply;
    EXPECT_EQ(c.expected, Member(reply, c.field)) << c.name << "\n" << reply;
  }
}

// A reference folder whose burns rules lack the key "0": the mode cannot prepare, publishes no
// output fields, and answers every spell as ungroupable.
TEST(APCModeTest, AFolderTheModeCannotUseGivesUngroupableSpells) {
  std::map<std::string, std::string> files;
  for (const char* name : {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                           "Combination.csv", "Code.csv"}) {
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR "/refdata/demo/") + name);
    std::string text, line;
    while (std::getline(in, line)) {
      if (std::string(name) == "TriggerAndRulesToHrg.csv" && line.rfind("Core7,Default,0,", 0) == 0) continue;
      text += line + "\n";
    }
    files[name] = text;
  }
  testing::RefdataFixture fixture(files);
  PluginLibrary lib;
  EXPECT_FALSE(lib.prepare(fixture.Path().c_str()));
  EXPECT_EQ(R"({"Success":false,"Id":"APC-SURG-01","Episodes":[{"Id":"1","Success":false}]})",
            lib.Process(TheExamples().byId.at("APC-SURG-01")));
}

}  // namespace
}  // namespace quorvel
