// Admitted patient care spells through the real boundary: the built library, the demo reference
// folder and the example requests a user would run.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "support/plugin_library.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;

constexpr const char* kDemoFolder = QUORVEL_BUILD_DIR "/refdata/demo/";

// The example requests, by spell "Id", in file order.
struct Examples {
  Examples() {
    std::ifstream in(QUORVEL_SOURCE_DIR "/examples/apc.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      rapidjson::Document document;
      document.Parse(line.c_str());
      const std::string id = document["Spell"]["Id"].GetString();
      order.push_back(id);
      byId[id] = line;
    }
  }
  std::vector<std::string> order;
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
      text += element.IsString() ? element.GetString() : (element.HasMember("Message") ? element["Message"].GetString() : "?");
    }
  }
  return text + "]";
}

TEST(APCModeTest, SchemaPublishesTheModesFields) {
  auto lib = PreparedOnDemo();
  rapidjson::Document schema;
  schema.Parse(lib->Schema().c_str());
  ASSERT_TRUE(schema.IsObject());
  const rapidjson::Value* apc = nullptr;
  for (const auto& mode : schema["SpellEpisode"]["Modes"].GetArray()) {
    if (std::string(mode["Name"].GetString()) == "APC") apc = &mode;
  }
  ASSERT_NE(nullptr, apc);
  auto names = [&](const char* list) {
    std::string text;
    for (const auto& field : (*apc)[list].GetArray()) text += std::string(text.empty() ? "" : ",") + field["Name"].GetString();
    return text;
  };
  EXPECT_EQ(87, (*apc)["MaxEpisodes"].GetInt());
  EXPECT_FALSE((*apc)["HideSpellOutput"].GetBool());
  EXPECT_EQ("Id", names("InputSpellFields"));
  EXPECT_EQ(
      "Id,PROCODET,Age,SEX,CLASSPAT,ADMISORC,ADMIMETH,DISDEST,DISMETH,EpiDur,MAINSPEF,NEOCARE,TRETSPEF,Diagnosis,"
      "Procedure,CRITICALCAREDAYS,REHABILITATIONDAYS,SPCDAYS",
      names("InputEpisodeFields"));
  EXPECT_EQ("Id,Errors,HRG,GroupingMethodFlag,DGVP,PDiag,SDiag,EpiCount,EpiDur,CRITICALCAREDAYS,PBC,UnbundledHRG,SpellSSC,BP",
            names("OutputSpellFields"));
  EXPECT_EQ("Id,Errors,HRG,GroupingMethodFlag,DGVP,PBC,EpiDur,SpellReportFlag,UnbundledHRG,SSC",
            names("OutputEpisodeFields"));
}

// Whole replies for three representative spells.
TEST(APCModeTest, RepresentativeRepliesAreExact) {
  auto lib = PreparedOnDemo();
  const auto& examples = TheExamples().byId;
  EXPECT_EQ(
      R"({"Success":true,"Id":"APC-SURG-01","HRG":"HN12C","GroupingMethodFlag":"P","DGVP":"W371","PDiag":"M161",)"
      R"("EpiCount":"1","EpiDur":"4","CRITICALCAREDAYS":"0","PBC":"PBC15A","UnbundledHRG":[],"SpellSSC":[],)"
      R"("Episodes":[{"Id":"1","Success":true,"HRG":"HN12C","GroupingMethodFlag":"P","DGVP":"W371","PBC":"PBC15A",)"
      R"("EpiDur":"4","SpellReportFlag":"1","UnbundledHRG":[]}]})",
      lib->Process(examples.at("APC-SURG-01")));
  EXPECT_EQ(
      R"({"Success":true,"Id":"APC-CARD-01","HRG":"ED28A","GroupingMethodFlag":"P","DGVP":"K401","PDiag":"I210",)"
      R"("SDiag":"I10X","EpiCount":"3","EpiDur":"10","CRITICALCAREDAYS":"2","PBC":"PBC10A","UnbundledHRG":[],)"
      R"("SpellSSC":[],"Episodes":[)"
      R"({"Id":"1","Success":true,"HRG":"EB12C","GroupingMethodFlag":"D","PBC":"PBC10X","EpiDur":"1",)"
      R"("SpellReportFlag":"0","UnbundledHRG":[]},)"
      R"({"Id":"2","Success":true,"HRG":"ED28C","GroupingMethodFlag":"P","DGVP":"K401","PBC":"PBC10A","EpiDur":"7",)"
      R"("SpellReportFlag":"1","UnbundledHRG":[]},)"
      R"({"Id":"3","Success":true,"HRG":"EB13B","GroupingMethodFlag":"D","PBC":"PBC10A","EpiDur":"2",)"
      R"("SpellReportFlag":"0","UnbundledHRG":[]}]})",
      lib->Process(examples.at("APC-CARD-01")));
  EXPECT_EQ(
      R"({"Success":false,"Errors":[{"Field":"SEX","Message":"is inconsistent in spell","Value":"","Index":"",)"
      R"("Section":"episode"}],"Id":"APC-SPELL-SEX","HRG":"UZ01Z","GroupingMethodFlag":"U","PDiag":"J189",)"
      R"("EpiCount":"2","EpiDur":"6","CRITICALCAREDAYS":"0","PBC":"PBC11B","UnbundledHRG":[],"Episodes":[)"
      R"({"Id":"1","Success":true,"HRG":"DZ11C","GroupingMethodFlag":"D","PBC":"PBC11B","EpiDur":"3",)"
      R"("SpellReportFlag":"1","UnbundledHRG":[]},)"
      R"({"Id":"2","Success":true,"HRG":"DZ11C","GroupingMethodFlag":"D","PBC":"PBC11B","EpiDur":"3",)"
      R"("SpellReportFlag":"0","UnbundledHRG":[]}]})",
      lib->Process(examples.at("APC-SPELL-SEX")));
}

// Every example groups as its name says.
TEST(APCModeTest, ExamplesGroupAsAUserExpects) {
  struct Case {
    const char* id;
    const char* success;
    const char* hrg;
    const char* flag;
    const char* detail;  // member name=value of the spell, or episode errors when it starts with '!'
  };
  const Case kCases[] = {
      {"APC-MED-01", "true", "DZ11A", "D", "PBC=PBC11B"},
      {"APC-SURG-01", "true", "HN12C", "P", "DGVP=W371"},
      {"APC-CARD-01", "true", "ED28A", "P", "PDiag=I210"},
      {"APC-TRAUMA-01", "true", "VA01Z", "M", "CRITICALCAREDAYS=3"},
      {"APC-BURN-01", "true", "JB07C", "B", "PDiag=T223"},
      {"APC-ONC-01", "true", "DZ17A", "D", "UnbundledHRG=[SB01Z,SB12Z,RD21A,VC04Z*12]"},
      {"APC-CHEMO-01", "true", "SB97Z", "G", "UnbundledHRG=[SB02Z,SB12Z]"},
      {"APC-CATARACT-01", "true", "BZ33Z", "P", "BP=[BPT_DAYCASE]"},
      {"APC-HIPFRAC-01", "true", "HT12C", "P", "BP=[BPT_HIPFRAC]"},
      {"APC-PALL-01", "true", "DZ17C", "D", "UnbundledHRG=[SD01A*5]"},
      {"APC-UZ01", "false", "UZ01Z", "U", "!UZ01 - Invalid Primary Diagnosis"},
      {"APC-UZ02", "false", "UZ01Z", "U", "!UZ02 - Poorly Coded Primary Diagnosis"},
      {"APC-UZ03", "false", "UZ01Z", "U", "!UZ03 - Diagnosis Conflicts with Age"},
      {"APC-UZ04", "false", "UZ01Z", "U", "!UZ04 - Diagnosis Conflicts with Anatomical Site"},
      {"APC-UZ05", "false", "UZ01Z", "U", "!UZ05 - Invalid procedure for Casemix grouping purposes"},
      {"APC-UZ06", "false", "UZ01Z", "U", "!UZ06 - Poorly coded procedure for Casemix grouping purposes"},
      {"APC-UZ15", "false", "UZ01Z", "U",
       "!UZ15 - Burns primary diagnosis code of unspecified body region or with no subsequent total body surface "
       "area(TBSA) code"},
      {"APC-SPELL-SEX", "false", "UZ01Z", "U", "Errors=[is inconsistent in spell]"},
      {"APC-SPELL-AGE", "false", "UZ01Z", "U", "Errors=[falls in episodes in the spell]"},
      {"APC-SPELL-ID", "false", "UZ01Z", "U", "Errors=[is not unique in the spell]"},
      {"APC-SPELL-EMPTY", "false", "UZ01Z", "U", "Errors=[Spell exceeds 87 episodes,Zero episode spell]"},
      {"APC-BLANK-01", "false", "UZ01Z", "U", "!is blank,is blank,is invalid"},
  };
  auto lib = PreparedOnDemo();
  const auto& examples = TheExamples();
  ASSERT_EQ(std::size(kCases), examples.order.size()) << "every example has its case";
  for (const Case& c : kCases) {
    ASSERT_TRUE(examples.byId.count(c.id)) << c.id;
    const std::string reply = lib->Process(examples.byId.at(c.id));
    EXPECT_EQ(c.success, Member(reply, "Success")) << c.id << ": " << reply;
    EXPECT_EQ(c.hrg, Member(reply, "HRG")) << c.id;
    EXPECT_EQ(c.flag, Member(reply, "GroupingMethodFlag")) << c.id;
    const std::string detail = c.detail;
    if (detail[0] == '!') {
      EXPECT_EQ("[" + detail.substr(1) + "]", Member(reply, "Errors", 0)) << c.id;
    } else {
      const size_t eq = detail.find('=');
      EXPECT_EQ(detail.substr(eq + 1), Member(reply, detail.substr(0, eq).c_str())) << c.id;
    }
  }
}

// Several threads grouping the same requests get the same bytes as one thread.
TEST(APCModeTest, ConcurrentGroupingMatchesSerialGrouping) {
  auto lib = PreparedOnDemo();
  const auto& examples = TheExamples();
  std::vector<std::string> serial;
  for (const std::string& id : examples.order) serial.push_back(lib->Process(examples.byId.at(id)));
  std::vector<std::vector<std::string>> parallel(8);
  std::vector<std::thread> threads;
  for (auto& replies : parallel) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        for (const std::string& id : examples.order) replies.push_back(lib->Process(examples.byId.at(id)));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& replies : parallel) {
    for (size_t i = 0; i < replies.size(); ++i) ASSERT_EQ(serial[i % serial.size()], replies[i]);
  }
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
