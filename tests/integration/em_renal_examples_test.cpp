// The example requests of examples/em.jsonl and examples/nrd.jsonl against the demo reference data,
// through the plug-in's exports.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "support/plugin_library.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

constexpr const char kDemoFolder[] = QUORVEL_BUILD_DIR "/refdata/demo/";

struct Expected {
  bool success;
  std::string hrg;
  std::vector<std::string> messages;  // "Field: Message" of the episode's errors
};

// Id of the record, the HRG it groups to and its errors.
void CheckExamples(const PluginLibrary& lib, const std::string& file, const std::map<std::string, Expected>& expected) {
  std::vector<std::string> lines = ReadLines(std::string(QUORVEL_SOURCE_DIR "/examples/") + file);
  ASSERT_EQ(expected.size(), lines.size()) << file;
  for (const std::string& line : lines) {
    std::string reply = lib.Process(line);
    rapidjson::Document document;
    document.Parse(reply.c_str());
    ASSERT_TRUE(document.IsObject() && document.HasMember("Episodes")) << reply;
    const rapidjson::Value& episode = document["Episodes"][0];
    std::string id = episode["Id"].GetString();
    auto found = expected.find(id);
    ASSERT_NE(expected.end(), found) << id;
    const Expected& want = found->second;
    EXPECT_EQ(want.success, document["Success"].GetBool()) << id;
    EXPECT_EQ(want.success, episode["Success"].GetBool()) << id;
    ASSERT_TRUE(episode.HasMember("HRG")) << reply;
    EXPECT_EQ(want.hrg, episode["HRG"].GetString()) << id;
    std::vector<std::string> messages;
    if (episode.HasMember("Errors")) {
      for (const rapidjson::Value& error : episode["Errors"].GetArray()) {
        messages.push_back(std::string(error["Field"].GetString()) + ": " + error["Message"].GetString());
      }
    }
    EXPECT_EQ(want.messages, messages) << id;
  }
}

class ExamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib.prepare(kDemoFolder);
    ASSERT_STREQ("", lib.lastError());
  }

  PluginLibrary lib;
};

TEST_F(ExamplesTest, EmergencyAttendancesGroup) {
  CheckExamples(lib, "em.jsonl",
                {
                    {"EM-0001-1", {true, "VB07Z", {}}},
                    {"EM-0002-1", {true, "VB05Z", {}}},
                    {"EM-0003-1", {true, "VB03Z", {}}},
                    {"EM-0004-1", {true, "VB01Z", {}}},
                    {"EM-0005-1", {true, "VB09Z", {}}},
                    {"EM-0006-1", {true, "VB09Z", {}}},
                    {"EM-0007-1", {true, "VB11Z", {}}},
                    {"EM-0008-1", {true, "VB02Z", {}}},
                    {"EM-0009-1", {true, "VB03Z", {}}},
                    {"EM-0010-1", {true, "VB99Z", {}}},
                    {"EM-0011-1", {true, "VB01Z", {}}},
                    {"EM-0012-1", {false, "UZ01Z", {"Invest: is blank", "Treat: is blank"}}},
                    {"EM-0013-1", {false, "UZ01Z", {"Age: is blank"}}},
                    {"EM-0014-1", {false, "UZ01Z", {"Invest: is invalid"}}},
                    {"EM-0015-1", {false, "UZ01Z", {"AEPatGroup: is invalid"}}},
                });
  EXPECT_EQ(R"({"Success":true,"Id":"EM-0001","Episodes":[{"Id":"EM-0001-1","Success":true,"HRG":"VB07Z"}]})",
            lib.Process(ReadLines(QUORVEL_SOURCE_DIR "/examples/em.jsonl")[0]));
}

TEST_F(ExamplesTest, RenalRecordsGroup) {
  CheckExamples(lib, "nrd.jsonl",
                {
                    {"NRD-0001-1", {true, "LD01Z", {}}},
                    {"NRD-0002-1", {true, "LD02Z", {}}},
                    {"NRD-0003-1", {true, "LD03Z", {}}},
                    {"NRD-0004-1", {true, "LD05Z", {}}},
                    {"NRD-0005-1", {true, "LD06Z", {}}},
                    {"NRD-0006-1", {true, "LD07Z", {}}},
                    {"NRD-0007-1", {true, "LD09Z", {}}},
                    {"NRD-0008-1", {true, "LD12Z", {}}},
                    {"NRD-0009-1", {true, "LD13Z", {}}},
                    {"NRD-0010-1", {false, "UZ01Z", {"RenalMod: UZ14 - Renal (NRD) Error"}}},
                    {"NRD-0011-1", {false, "UZ01Z", {"RenalSite: is blank"}}},
                    {"NRD-0012-1", {false, "UZ01Z", {"RenalMod: is invalid"}}},
                    {"NRD-0013-1", {false, "UZ01Z", {"HBV: is invalid"}}},
                    {"NRD-0014-1", {false, "UZ01Z", {"Age: is blank"}}},
                });
  EXPECT_EQ(R"({"Success":false,"Id":"NRD-0010","Episodes":[{"Id":"NRD-0010-1","Success":false,"Errors":[)"
            R"({"Field":"RenalMod","Message":"UZ14 - Renal (NRD) Error","Value":"PD","Index":""}],"HRG":"UZ01Z"}]})",
            lib.Process(ReadLines(QUORVEL_SOURCE_DIR "/examples/nrd.jsonl")[9]));
}

TEST_F(ExamplesTest, ConcurrentRequestsGetTheSameReplies) {
  std::vector<std::string> requests = ReadLines(QUORVEL_SOURCE_DIR "/examples/em.jsonl");
  for (const std::string& line : ReadLines(QUORVEL_SOURCE_DIR "/examples/nrd.jsonl")) requests.push_back(line);
  std::vector<std::string> expected;
  for (const std::string& request : requests) expected.push_back(lib.Process(request));
  std::vector<std::vector<std::string>> seen(8);
  std::vector<std::thread> threads;
  for (auto& replies : seen) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        for (const std::string& request : requests) replies.push_back(lib.Process(request));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& replies : seen) {
    for (size_t i = 0; i < replies.size(); ++i) ASSERT_EQ(expected[i % requests.size()], replies[i]) << i;
  }
}

// "Name:Type" of each field object in a schema field array.
std::vector<std::string> FieldNames(const rapidjson::Value& fields) {
  std::vector<std::string> names;
  for (const rapidjson::Value& field : fields.GetArray()) {
    names.push_back(std::string(field["Name"].GetString()) + ":" + field["Type"].GetString());
  }
  return names;
}

TEST_F(ExamplesTest, SchemaPublishesTheFieldsOfBothModes) {
  rapidjson::Document schema;
  schema.Parse(lib.Schema().c_str());
  ASSERT_TRUE(schema.IsObject());
  std::map<std::string, const rapidjson::Value*> modes;
  for (const rapidjson::Value& mode : schema["SpellEpisode"]["Modes"].GetArray()) modes[mode["Name"].GetString()] = &mode;
  ASSERT_TRUE(modes.count("EM") && modes.count("NRD"));
  const rapidjson::Value& em = *modes["EM"];
  EXPECT_STREQ("Emergency Medicine (EM)", em["Description"].GetString());
  EXPECT_EQ(1, em["MaxEpisodes"].GetInt());
  EXPECT_TRUE(em["HideSpellOutput"].GetBool());
  EXPECT_EQ((std::vector<std::string>{"Id:string", "Age:string", "AEPatGroup:string", "Invest:stringarray",
                                      "Treat:stringarray"}),
            FieldNames(em["InputEpisodeFields"]));
  EXPECT_EQ((std::vector<std::string>{"Id:string", "Errors:errorarray", "HRG:string"}),
            FieldNames(em["OutputEpisodeFields"]));
  EXPECT_EQ((std::vector<std::string>{"Id:string", "Errors:errorarray"}), FieldNames(em["OutputSpellFields"]));
  const rapidjson::Value& nrd = *modes["NRD"];
  EXPECT_STREQ("National Renal Dataset (NRD)", nrd["Description"].GetString());
  EXPECT_EQ(1, nrd["MaxEpisodes"].GetInt());
  EXPECT_TRUE(nrd["HideSpellOutput"].GetBool());
  EXPECT_EQ((std::vector<std::string>{"Id:string", "RenalMod:string", "RenalSite:string", "RenalAccess:string",
                                      "HBV:string", "HCV:string", "HIV:string", "Age:string"}),
            FieldNames(nrd["InputEpisodeFields"]));
  EXPECT_EQ((std::vector<std::string>{"Id:string", "Errors:errorarray", "HRG:string"}),
            FieldNames(nrd["OutputEpisodeFields"]));
}

}  // namespace
}  // namespace quorvel
