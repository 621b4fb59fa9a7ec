// CS_Explain through the built plug-in, as a host calls it: its reply is CS_Process's reply with one
// last member "Trace", for every example request, the whole request fuzz corpus and generated
// requests of every mode; every HRG a table gave is in the trace with the row that gave it; the
// capacity contract is CS_Process's; the trace is valid UTF-8 and bounded; the why-not answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/plugin_library.h"

#include <rapidjson/stringbuffer.h>

namespace quorvel {
namespace {

using testing::PluginLibrary;

constexpr const char kDemoFolder[] = QUORVEL_BUILD_DIR "/refdata/demo/";

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ExampleRequests() {
  std::vector<std::string> requests;
  for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_SOURCE_DIR "/examples")) {
    if (entry.path().extension() != ".jsonl") continue;
    for (const std::string& line : ReadLines(entry.path())) requests.push_back(line);
  }
  return requests;
}

// Every request of the fuzz corpus, cut at its first NUL as a C host passes it.
std::vector<std::string> CorpusRequests() {
  std::vector<std::string> requests;
  for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_SOURCE_DIR "/fuzz/corpus/process")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string request = text.str();
    requests.push_back(request.substr(0, request.find('\0')));
  }
  return requests;
}

// Requests of every mode made of the demo data's codes, most of them valid, some not.
class RequestGenerator {
 public:
  explicit RequestGenerator(uint32_t seed) : random_(seed) {}

  std::string Next() {
    switch (Below(7)) {
      case 0:
        return Apc();
      case 1:
        return Nac();
      case 2:
        return Em();
      case 3:
        return Acc();
      case 4:
        return Pcc();
      case 5:
        return Ncc();
      default:
        return Nrd();
    }
  }

 private:
  using Pool = std::vector<const char*>;
  using Json = rapidjson::Writer<rapidjson::StringBuffer>;

  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  const char* Pick(const Pool& pool) { return pool[Below(pool.size())]; }
  bool Chance(int percent) { return Below(100) < static_cast<size_t>(percent); }

  static void Text(Json& json, std::string_view text) {
    json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  }
  void Field(Json& json, const char* name, const Pool& pool) {
    Text(json, name);
    Text(json, Pick(pool));
  }
  void List(Json& json, const char* name, const Pool& pool, size_t most) {
    Text(json, name);
    json.StartArray();
    for (size_t n = Below(most + 1); n > 0; --n) Text(json, Pick(pool));
    json.EndArray();
  }
  void Number(Json& json, const char* name, size_t below) {
    Text(json, name);
    Text(json, std::to_string(Below(below)));
  }

  // {"Group":group,"Spell":{"Id":...,"Episodes":[episode(0), ...]}}
  template <typename Episode>
  std::string Request(const char* group, size_t episodes, Episode&& episode) {
    rapidjson::StringBuffer buffer;
    Json json(buffer);
    json.StartObject();
    Text(json, "Group");
    Text(json, group);
    Text(json, "Spell");
    json.StartObject();
    Text(json, "Id");
    Text(json, "G" + std::to_string(++count_));
    Text(json, "Episodes");
    json.StartArray();
    for (size_t i = 0; i < episodes; ++i) {
      json.StartObject();
      Text(json, "Id");
      Text(json, std::to_string(i + 1));
      episode(json, i);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    json.EndObject();
    return buffer.GetString();
  }

  std::string Apc() {
    const Pool diagnoses = {"J189", "J449", "I210", "R074", "R55X", "I251", "I639", "C349", "S720", "S721",
                            "M161", "H251", "K359", "K802", "W19X", "R69X", "P073", "N800", "T213", "T223",
                            "T300", "T313", "Z511", "S270", "S064", "E119", "I10X", "N179", "I509"};
    const Pool procedures = {"K401", "W371", "W461", "J691", "J183", "H011", "S364", "H221", "C751", "Y531",
                             "W399", "X711", "X712", "X719", "X352", "X892", "U051", "U071", "X651", "X671",
                             "U502", "U511", "X403", "U542", "Z941", "Z943", "Y751", "E851"};
    const Pool specialties = {"100", "110", "300", "320", "315", "370", "422", "130"};
    const char* sex = Pick({"1", "2"});
    const char* patientClass = Pick({"1", "2"});
    const char* method = Pick({"11", "21"});
    return Request("APC", 1 + Below(4), [&](Json& json, size_t) {
      Text(json, "PROCODET");
      Text(json, "RZZ");
      Number(json, "Age", 100);
      Text(json, "SEX");
      Text(json, Chance(95) ? sex : "2");
      Text(json, "CLASSPAT");
      Text(json, patientClass);
      Field(json, "ADMISORC", {"19"});
      Text(json, "ADMIMETH");
      Text(json, method);
      Field(json, "DISDEST", {"19", "98"});
      Field(json, "DISMETH", {"1", "4", "8"});
      Number(json, "EpiDur", 15);
      const char* specialty = Pick(specialties);
      Text(json, "MAINSPEF");
      Text(json, specialty);
      Text(json, "TRETSPEF");
      Text(json, specialty);
      Field(json, "NEOCARE", {"8", "1"});
      if (Chance(30)) Number(json, "CRITICALCAREDAYS", 4);
      if (Chance(20)) Number(json, "REHABILITATIONDAYS", 4);
      if (Chance(10)) Number(json, "SPCDAYS", 3);
      List(json, "Diagnosis", diagnoses, 4);
      List(json, "Procedure", procedures, 4);
    });
  }

  std::string Nac() {
    return Request("NAC", 1, [&](Json& json, size_t) {
      Number(json, "Age", 90);
      Field(json, "SEX", {"1", "2"});
      Field(json, "MAINSPEF", {"100", "110", "300", "314", "320", "501"});
      Field(json, "TRETSPEF", {"100", "110", "300", "314", "315", "501"});
      Field(json, "FIRSTATT", {"1", "2", "3", "4"});
      List(json, "Procedure", {"X621", "X622", "X623", "S062", "W371", "X701", "X721", "X711", "U051", "Z941"}, 3);
    });
  }

  std::string Em() {
    const Pool invest = {"01", "02", "03", "04", "05", "06", "07", "08", "11", "12", "13", "21", "24"};
    const Pool treat = {"01", "02", "03", "05", "07", "12", "13", "15", "16", "18", "19", "20", "22", "99"};
    return Request("EM", 1, [&](Json& json, size_t) {
      Number(json, "Age", 90);
      Field(json, "AEPatGroup", {"10", "20", "70", "80"});
      List(json, "Invest", invest, 3);
      List(json, "Treat", treat, 3);
    });
  }

  std::string Acc() {
    return Request("ACC", 1, [&](Json& json, size_t) {
      Field(json, "ACC_CCUF", {"01", "02", "05", "12", "90"});
      for (const char* days : {"BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD", "DSD", "LSD", "CCL2D", "CCL3D"}) {
        if (Chance(70)) Number(json, days, 6);
      }
      Field(json, "CC_Start_Date", {"20230101", "20230105"});
      Field(json, "CC_Discharge_Date", {"20230104", "20230110", "2023013"});
    });
  }

  std::string Pcc() {
    return Request("PCC", 1 + Below(5), [&](Json& json, size_t day) {
      Text(json, "PROCODET");
      Text(json, "RZZ");
      Text(json, "CCDate");
      Text(json, "2023010" + std::to_string(day + 1));
      Field(json, "DISDATE", {"20230105", "20230103"});
      Field(json, "DISMETH", {"1", "4"});
      Field(json, "PCC_CCUF", {"01", "03"});
      List(json, "CCAC", {"05", "06", "07", "13", "52", "53", "57", "99"}, 2);
      List(json, "Diagnosis", {"Q200", "J189", "Q213"}, 1);
    });
  }

  std::string Ncc() {
    return Request("NCC", 1 + Below(4), [&](Json& json, size_t day) {
      Text(json, "PROCODET");
      Text(json, "RZZ");
      Text(json, "CCDate");
      Text(json, "2023020" + std::to_string(day + 1));
      Field(json, "DISDATE", {"20230203", "20230209"});
      Field(json, "NCC_CCUF", {"01", "03", "13"});
      Number(json, "Age_days", 10);
      Field(json, "DISMETH", {"1", "4"});
      Field(json, "GestLen", {"30", "34", "35", "40"});
      Field(json, "PerWt", {"1.5", "2.5", "11"});
      List(json, "CCAC", {"01", "02", "03", "04", "10", "11", "52"}, 2);
    });
  }

  std::string Nrd() {
    return Request("NRD", 1, [&](Json& json, size_t) {
      Field(json, "RenalMod", {"HD", "HDF", "HF", "PD", "APD"});
      Field(json, "RenalSite", {"HOSP", "SAT", "HOME"});
      if (Chance(50)) Field(json, "RenalAccess", {"AVF", "TL", "PDC"});
      if (Chance(30)) Field(json, "HBV", {"pos", "NEG"});
      Number(json, "Age", 90);
    });
  }

  std::mt19937 random_;
  int count_ = 0;
};

std::vector<std::string> GeneratedRequests() {
  RequestGenerator generator(20230401);
  std::vector<std::string> requests;
  for (int i = 0; i < 700; ++i) requests.push_back(generator.Next());
  return requests;
}

// The text of the "Trace" value of explain when explain is process with ,"Trace":VALUE before its
// last "}" ("Trace":VALUE for a "{}" reply); "" with a failure otherwise.
std::string TraceOf(const std::string& explain, const std::string& process, const std::string& request) {
  const std::string head = process.size() == 2 ? "\"Trace\":" : ",\"Trace\":";
  const size_t kept = process.size() - 1;
  const bool shaped = process.size() >= 2 && process.back() == '}' && explain.size() > process.size() + head.size() &&
                      explain.compare(0, kept, process, 0, kept) == 0 &&
                      explain.compare(kept, head.size(), head) == 0 && explain.back() == '}';
  if (!shaped) {
    ADD_FAILURE() << "the explanation is not the reply with a last member Trace\nrequest: " << request.substr(0, 300)
                  << "\nreply:   " << process.substr(0, 300) << "\nexplain: " << explain.substr(0, 300);
    return "";
  }
  return explain.substr(kept + head.size(), explain.size() - 1 - kept - head.size());
}

class ExplainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lib_ = new PluginLibrary();
    lib_->setReferenceKey(nullptr);
    ASSERT_TRUE(lib_->prepare(kDemoFolder)) << lib_->lastError();
  }
  static void TearDownTestSuite() {
    delete lib_;
    lib_ = nullptr;
  }

  // The parsed trace of request, after checking that the reply around it is CS_Process's and that
  // it is a JSON object in valid UTF-8.
  static rapidjson::Document Trace(const std::string& request) {
    const std::string trace = TraceOf(lib_->Explain(request), lib_->Process(request), request);
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag>(trace.c_str(), trace.size());
    EXPECT_FALSE(document.HasParseError()) << "the trace is not valid UTF-8 JSON: " << trace.substr(0, 300);
    EXPECT_TRUE(document.IsObject()) << trace.substr(0, 300);
    return document;
  }

  static PluginLibrary* lib_;
};
PluginLibrary* ExplainTest::lib_ = nullptr;

TEST_F(ExplainTest, ReplyBeforeTheTraceIsTheProcessReplyForEveryRequest) {
  struct Source {
    const char* name;
    std::vector<std::string> requests;
  };
  const Source kSources[] = {
      {"examples", ExampleRequests()}, {"fuzz corpus", CorpusRequests()}, {"generated", GeneratedRequests()}};
  for (const Source& source : kSources) {
    ASSERT_FALSE(source.requests.empty()) << source.name;
    size_t failures = 0;
    for (const std::string& request : source.requests) {
      rapidjson::Document trace = Trace(request);
      const bool named = trace.IsObject() && (trace.HasMember("Mode") || trace.HasMember("Request"));
      if (!named && ++failures <= 5) ADD_FAILURE() << source.name << ": " << request.substr(0, 200);
      if (::testing::Test::HasFailure() && failures > 5) break;
    }
  }
}

// TriggerAndRulesToHrg.csv as deciphered: the HRG column of each line, the first line being 1.
std::vector<std::string> TriggerFileHrgs() {
  std::vector<std::string> hrgs(1);
  for (const std::string& line : ReadLines(QUORVEL_SOURCE_DIR "/refdata/demo/TriggerAndRulesToHrg.csv")) {
    std::vector<std::string> columns;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) columns.push_back(cell);
    hrgs.push_back(columns.size() > 4 ? columns[4] : "");
  }
  return hrgs;
}

// True when events hold a look-up whose group holds with hrg, given by a row at a line of the
// trigger file that reads hrg.
bool HoldsWithItsLine(const rapidjson::Value& events, const std::string& hrg, const std::vector<std::string>& lines) {
  for (const auto& event : events.GetArray()) {
    if (std::string(event["Event"].GetString()) != "LookUp" || !event.HasMember("Groups")) continue;
    for (const auto& group : event["Groups"].GetArray()) {
      if (!group["Holds"].GetBool() || hrg != group["HRG"].GetString()) continue;
      const auto& held = group["Outcomes"][group["Outcomes"].Size() - 1];
      const int64_t line = held["Line"].GetInt64();
      if (line > 0 && static_cast<size_t>(line) < lines.size() && lines[static_cast<size_t>(line)] == hrg &&
          group["Line"].GetInt64() <= line && event["Line"].GetInt64() == line) {
        return true;
      }
    }
  }
  return false;
}

// Every HRG a table gave a successful episode (or spell) is in its part's trace, in a group that
// holds, with the line of the row that gave it.
TEST_F(ExplainTest, EveryHrgFromATableHasItsHoldingGroupAndLine) {
  const std::vector<std::string> lines = TriggerFileHrgs();
  std::vector<std::string> requests = ExampleRequests();
  for (const std::string& request : GeneratedRequests()) requests.push_back(request);
  size_t checked = 0;
  for (const std::string& request : requests) {
    rapidjson::Document reply;
    reply.Parse(lib_->Explain(request).c_str());
    rapidjson::Document asked;
    asked.Parse(request.c_str());
    if (!reply.IsObject() || !reply.HasMember("Trace") || !reply["Trace"].HasMember("Mode")) continue;
    const std::string mode = reply["Trace"]["Mode"].GetString();
    const auto& episodes = reply["Episodes"];
    const auto& traced = reply["Trace"]["Episodes"];
    for (rapidjson::SizeType i = 0; i < episodes.Size(); ++i) {
      const auto& episode = episodes[i];
      if (!episode["Success"].GetBool() || !episode.HasMember("HRG")) continue;
      const std::string hrg = episode["HRG"].GetString();
      // The consultation table of NAC ("O") is the code's, and an EM attendance may keep the HRG it came with.
      const bool fromTable = hrg != "UZ01Z" &&
                             !(mode == "NAC" && std::string(episode["GroupingMethodFlag"].GetString()) == "O") &&
                             !(mode == "EM" && asked["Spell"]["Episodes"][i].HasMember("HRG"));
      if (!fromTable) continue;
      ++checked;
      EXPECT_TRUE(HoldsWithItsLine(traced[i]["Events"], hrg, lines))
          << mode << " episode " << i << " HRG " << hrg << "\nrequest: " << request;
    }
    if (mode == "APC" && reply["Success"].GetBool() && episodes.Size() > 1) {
      ++checked;
      EXPECT_TRUE(HoldsWithItsLine(reply["Trace"]["Spell"]["Events"], reply["HRG"].GetString(), lines))
          << "spell HRG " << reply["HRG"].GetString() << "\nrequest: " << request;
    }
  }
  EXPECT_GT(checked, 300u);
}

TEST_F(ExplainTest, CapacityContractIsProcesss) {
  const std::string request = ExampleRequests().front();
  const std::string whole = lib_->Explain(request);
  ASSERT_GT(whole.size(), 1000u);
  std::vector<char> buffer(whole.size() + 16, '#');
  EXPECT_EQ(0u, lib_->explain(0, request.c_str(), buffer.data(), 255));
  EXPECT_EQ(0u, lib_->explain(0, request.c_str(), nullptr, 4096));
  EXPECT_EQ(std::string(buffer.size(), '#'), std::string(buffer.data(), buffer.size())) << "written below 256";
  for (size_t capacity : {size_t{256}, size_t{300}, whole.size() - 1, whole.size()}) {
    std::fill(buffer.begin(), buffer.end(), '#');
    EXPECT_EQ(whole.size(), lib_->explain(0, request.c_str(), buffer.data(), capacity)) << capacity;
    EXPECT_EQ(whole.substr(0, capacity), std::string(buffer.data(), capacity)) << capacity;
    EXPECT_EQ(std::string(buffer.size() - capacity, '#'),
              std::string(buffer.data() + capacity, buffer.size() - capacity))
        << "written past capacity " << capacity;
  }
}

TEST_F(ExplainTest, UnreadableRequestsSayWhy) {
  struct Case {
    const char* request;
    const char* why;
  };
  const Case kCases[] = {
      {"", "not JSON: The document is empty. (at character 1)"},
      {"[1]", "not a grouping request: the text is not a JSON object"},
      {R"({"Spell":{}})", "not a grouping request: no \"Group\" text naming the grouping method"},
      {R"({"Group":"APC"})", "not a grouping request: no \"Spell\" object"},
      {R"({"Group":"APC","Spell":{"Episodes":[1]}})", "not a grouping request: an episode is not an object"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ("{}", lib_->Process(c.request)) << c.request;
    rapidjson::StringBuffer expected;
    rapidjson::Writer<rapidjson::StringBuffer> json(expected);
    json.StartObject();
    json.Key("Trace");
    json.StartObject();
    json.Key("Request");
    json.String(c.why);
    json.EndObject();
    json.EndObject();
    EXPECT_EQ(expected.GetString(), lib_->Explain(c.request)) << c.request;
  }
}

TEST_F(ExplainTest, BytesThatAreNotUtf8AreRepairedInTheTraceOnly) {
  const std::string request =
      "{\"Group\":\"EM\",\"Spell\":{\"Id\":\"S\xff\",\"Episodes\":[{\"Id\":\"\xc3\",\"Age\":\"4\","
      "\"AEPatGroup\":\"1\xe2\x82\",\"Invest\":[\"01\"],\"Treat\":[\"0\x80\"]}]}}";
  const std::string process = lib_->Process(request);
  EXPECT_NE(std::string::npos, process.find("\"Id\":\"\xc3\"")) << "the reply copies the bytes as they came";
  rapidjson::Document trace = Trace(request);
  ASSERT_TRUE(trace.IsObject());
  EXPECT_EQ("\xEF\xBF\xBD", std::string(trace["Episodes"][0]["Id"].GetString()));
}

// A request whose trace would be huge (here 400 x 400 pairs, most of them in the table) gets the
// first events up to the limit and the count of those left out.
TEST_F(ExplainTest, TraceOfAHugeRequestIsBounded) {
  std::string codes;
  for (int i = 0; i < 400; ++i) codes += std::string(i ? "," : "") + (i % 2 ? "\"01\"" : "\"02\"");
  const std::string request = R"({"Group":"EM","Spell":{"Id":"HUGE","Episodes":[{"Id":"1","Age":"30","Invest":[)" +
                              codes + R"(],"Treat":[)" + codes + "]}]}}";
  const std::string explain = lib_->Explain(request, 1 << 24);
  EXPECT_LT(explain.size(), 8u << 20);
  rapidjson::Document trace = Trace(request);
  ASSERT_TRUE(trace.IsObject());
  ASSERT_TRUE(trace.HasMember("Dropped"));
  EXPECT_GT(trace["Dropped"].GetInt64(), 100000);
}

// The requests whose replies and explanations are pinned in tests/golden/.
std::vector<std::string> GoldenRequests() {
  std::vector<std::string> requests = ExampleRequests();
  for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_SOURCE_DIR "/tests/golden/traces")) {
    if (!entry.path().string().ends_with(".requests.jsonl")) continue;
    for (const std::string& line : ReadLines(entry.path())) requests.push_back(line);
  }
  return requests;
}

std::string ValueText(const rapidjson::Value& value) {
  if (value.IsString()) return value.GetString();
  if (!value.IsArray()) return "<not a text>";
  std::string text = "[";
  for (const auto& element : value.GetArray())
    text += std::string(element.IsString() ? element.GetString() : "?") + ";";
  return text + "]";
}

// The value each field was last set to in the events of parts, in order; a list cut by the size
// limit is left out.
std::map<std::string, std::string> LastSet(std::initializer_list<const rapidjson::Value*> parts) {
  std::map<std::string, std::string> last;
  for (const rapidjson::Value* part : parts) {
    if (!part || !part->HasMember("Events")) continue;
    for (const auto& event : (*part)["Events"].GetArray()) {
      if (std::string(event["Event"].GetString()) != "Set") continue;
      if (event.HasMember("Cut")) {
        last.erase(event["Set"].GetString());
        continue;
      }
      last[event["Set"].GetString()] = ValueText(event["Value"]);
    }
  }
  return last;
}

// Every output field a part's trace sets ends as the reply holds it, and one it does not set is
// the value the request gave (or absent from both): the trace says what the reply holds.
void ExpectTracedOutputs(const rapidjson::Value& replied, const rapidjson::Value* asked,
                         const std::map<std::string, std::string>& traced, const std::string& where) {
  for (const auto& member : replied.GetObject()) {
    const std::string name = member.name.GetString();
    if (name == "Id" || name == "Success" || name == "Errors" || name == "Episodes") continue;
    const auto found = traced.find(name);
    if (found != traced.end()) {
      EXPECT_EQ(ValueText(member.value), found->second) << where << ": " << name;
    } else if (asked && asked->HasMember(name.c_str())) {
      EXPECT_EQ(ValueText(member.value), ValueText((*asked)[name.c_str()])) << where << ": " << name << ", not traced";
    }
  }
}

TEST_F(ExplainTest, EveryOutputTheTraceSetsIsWhatTheReplyHolds) {
  std::vector<std::string> requests = GoldenRequests();
  for (const std::string& request : GeneratedRequests()) requests.push_back(request);
  size_t parts = 0;
  for (const std::string& request : requests) {
    rapidjson::Document reply;
    reply.Parse(lib_->Explain(request).c_str());
    rapidjson::Document asked;
    asked.Parse(request.c_str());
    if (!reply.IsObject() || !reply.HasMember("Trace") || !reply["Trace"].HasMember("Mode")) continue;
    const auto& trace = reply["Trace"];
    const auto& episodes = reply["Episodes"];
    const auto& askedEpisodes = asked["Spell"]["Episodes"];
    for (rapidjson::SizeType i = 0; i < episodes.Size() && i < trace["Episodes"].Size(); ++i) {
      ++parts;
      ExpectTracedOutputs(episodes[i], &askedEpisodes[i], LastSet({&trace["Episodes"][i]}),
                          "episode " + std::to_string(i + 1) + " of " + request);
    }
    // A one-episode spell is grouped on its episode's fields.
    const rapidjson::Value* spell = trace.HasMember("Spell") ? &trace["Spell"] : nullptr;
    const bool shared = episodes.Size() == 1;
    ++parts;
    ExpectTracedOutputs(reply, shared ? &askedEpisodes[0] : &asked["Spell"],
                        shared ? LastSet({&trace["Episodes"][0], spell}) : LastSet({spell}), "spell of " + request);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(parts, 1000u);
}

// What "Answer" the why-not entries give for hrg: one text per outcome with that HRG, each
// "table key line: answer[ rule]" (the rule that failed, or the line that held first).
std::vector<std::string> WhyNot(const rapidjson::Document& trace, const std::string& hrg) {
  std::vector<std::string> answers;
  for (const auto& asked : trace["WhyNot"].GetArray()) {
    if (hrg != asked["HRG"].GetString()) continue;
    for (const auto& entry : asked["Entries"].GetArray()) {
      for (const auto& outcome : entry["Outcomes"].GetArray()) {
        std::string text = std::string(entry["Part"].GetString()) + " " + entry["Table"].GetString() + " " +
                           entry["Key"].GetString() + " " + std::to_string(outcome["Line"].GetInt64()) + ": " +
                           outcome["Answer"].GetString();
        if (outcome.HasMember("Rule")) text += std::string(" ") + outcome["Rule"]["Rule"].GetString();
        if (outcome.HasMember("HeldLine")) text += " " + std::to_string(outcome["HeldLine"].GetInt64());
        answers.push_back(text);
      }
    }
  }
  return answers;
}

TEST_F(ExplainTest, WhyNotAnswers) {
  const std::string hip =
      R"("PROCODET":"RZZ","Age":"71","SEX":"2","CLASSPAT":"1","ADMISORC":"19","ADMIMETH":"11","DISDEST":"19",)"
      R"("DISMETH":"1","EpiDur":"4","MAINSPEF":"110","TRETSPEF":"110","NEOCARE":"8",)";
  auto apc = [&](const std::string& codes, const std::string& whyNot) {
    return R"({"Group":"APC","WhyNot":)" + whyNot + R"(,"Spell":{"Id":"S","Episodes":[{"Id":"1",)" + hip + codes +
           "}]}}";
  };
  struct Case {
    const char* name;
    std::string request;
    std::string hrg;
    std::vector<std::string> answers;
  };
  const Case kCases[] = {
      {"a rule of the outcome failed",
       apc(R"("Diagnosis":["M161"],"Procedure":["W371"])", R"(["HN12A"])"),
       "HN12A",
       {"episode Core1 OPCS W371 412: RuleFailed APC_CCMajor"}},
      {"the outcome held, the HRG choice took another candidate",
       apc(R"("Diagnosis":["M161"],"Procedure":["W371"])", R"(["HD26C"])"),
       "HD26C",
       {"episode Core1 ICD M161 400: Held"}},
      {"an earlier outcome of the group held first",
       apc(R"("Diagnosis":["M161","J449","I10X","E119"],"Procedure":["W371"])", R"(["HN12C"])"),
       "HN12C",
       {"episode Core1 OPCS W371 413: EarlierOutcomeHeld 412"}},
      {"a secondary diagnosis is never looked up",
       apc(R"("Diagnosis":["M161","J189"],"Procedure":["W371"])", R"(["DZ11C"])"),
       "DZ11C",
       {"episode Core1 ICD J189 385: NotReached"}},
      {"the trauma procedure table is reached only after a trauma diagnosis",
       apc(R"("Diagnosis":["M161"],"Procedure":["J691"])", R"(["VA01Z"])"),
       "VA01Z",
       {"episode Core4 OPCS J691 429: NotReached"}},
      {"an earlier group of the entry held first",
       R"({"Group":"NRD","WhyNot":["LD12Z"],"Spell":{"Id":"R","Episodes":[{"Id":"1","Age":"50","RenalMod":"PD","RenalSite":"SAT"}]}})",
       "LD12Z",
       {"episode Renal RenalMod PD 380: EarlierGroupHeld 379"}},
      {"a gate rule failed",
       R"({"Group":"NRD","WhyNot":["LD05Z"],"Spell":{"Id":"R","Episodes":[{"Id":"1","Age":"50","RenalMod":"HD","RenalSite":"HOME"}]}})",
       "LD05Z",
       {"episode Renal RenalMod HD 363: RuleFailed REN_SATELLITE"}},
      {"no reachable entry offers the HRG",
       R"({"Group":"NRD","WhyNot":["HN12A"],"Spell":{"Id":"R","Episodes":[{"Id":"1","Age":"50","RenalMod":"HD","RenalSite":"HOME"}]}})",
       "HN12A",
       {}},
  };
  for (const Case& c : kCases) {
    rapidjson::Document trace = Trace(c.request);
    ASSERT_TRUE(trace.IsObject() && trace.HasMember("WhyNot")) << c.name;
    EXPECT_EQ(c.answers, WhyNot(trace, c.hrg)) << c.name;
    // CS_Process ignores "WhyNot" as it ignores every member it does not know.
    std::string plain = c.request;
    plain.erase(plain.find(R"("WhyNot":)"), plain.find(",\"Spell\"") - plain.find(R"("WhyNot":)") + 1);
    EXPECT_EQ(lib_->Process(plain), lib_->Process(c.request)) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
