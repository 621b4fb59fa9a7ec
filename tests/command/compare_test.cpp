// quorvel compare as users run it: two reference folders, or two builds of the plug-in, over the
// example requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/default_key.h"
#include "base/json.h"
#include "command/command_runner.h"
#include "host/intake/csv_reader.h"
#include "refdata/encrypted_csv_writer.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

using testing::CommandResult;
using testing::Lines;
using testing::ReadFile;
using testing::RunQuorvel;
using testing::ScratchFolder;

const std::string kDemoFolder = QUORVEL_BUILD_DIR "/refdata/demo";
const std::string kPlugin = QUORVEL_BUILD_DIR "/libquorvel.so";

// The demo folder with every trigger row whose HRG is `from` giving `to` instead.
std::string ChangedDemo(const ScratchFolder& scratch, const std::string& from, const std::string& to) {
  const std::string folder = scratch.Path("changed");
  fs::create_directory(folder);
  const EncryptedCsvWriter writer(kDefaultReferenceKey);
  for (const char* name : {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                           "Combination.csv", "Code.csv"}) {
    std::string text = ReadFile(QUORVEL_SOURCE_DIR "/refdata/demo/" + std::string(name));
    if (std::string(name) == "TriggerAndRulesToHrg.csv") {
      const size_t rows = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
      for (size_t at = text.find("," + from + ","); at != std::string::npos; at = text.find("," + from + ",", at)) {
        text.replace(at + 1, from.size(), to);
      }
      EXPECT_EQ(rows, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    }
    writer.Write(folder + "/" + name + ".enc", text);
  }
  return folder;
}

std::string AllExamples(const ScratchFolder& scratch) {
  std::string text;
  for (const char* example : {"apc", "nac", "em", "acc", "pcc", "ncc", "nrd"}) {
    text += ReadFile(QUORVEL_SOURCE_DIR "/examples/" + std::string(example) + ".jsonl");
  }
  return scratch.Write("examples.jsonl", text);
}

rapidjson::Document Json(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  return document;
}

std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  host::CsvReader reader(file);
  host::CsvReader::Record record;
  std::vector<std::vector<std::string>> rows;
  while (reader.Next(record)) rows.push_back(record.cells);
  std::fclose(file);
  return rows;
}

const rapidjson::Value* Method(const rapidjson::Document& report, const std::string& name) {
  for (const auto& method : report["methods"].GetArray()) {
    if (name == method["method"].GetString()) return &method;
  }
  return nullptr;
}

TEST(CompareCommandTest, OneTriggerRowWithAnotherHrgChangesExactlyTheSpellsThatReachIt) {
  ScratchFolder scratch;
  const std::string input = AllExamples(scratch);
  // The one trigger row that gives HN12C (an admitted spell's HRG).
  const std::string changed = ChangedDemo(scratch, "HN12C", "HN99Z");
  const CommandResult group = RunQuorvel({"group", "--quiet", input});
  ASSERT_EQ(0, group.status) << group.err;
  std::set<std::string> reaching;
  for (const std::string& reply : Lines(group.out)) {
    if (reply.find("\"HN12C\"") != std::string::npos) reaching.insert(Json(reply)["Id"].GetString());
  }
  ASSERT_FALSE(reaching.empty());

  const std::string changes = scratch.Path("changes.csv");
  // The same library on both sides: two instances, or the second folder would replace the first.
  const CommandResult run = RunQuorvel({"compare", "--format", "json", "--output", changes, "--plugin", kPlugin,
                                        "--plugin", kPlugin, "--refdata", kDemoFolder, "--refdata", changed, input});
  ASSERT_EQ(0, run.status) << run.err;
  const rapidjson::Document report = Json(run.out);
  ASSERT_TRUE(report.IsObject()) << run.out;
  EXPECT_EQ(Lines(group.out).size(), report["records"].GetUint64());
  EXPECT_EQ(reaching.size(), report["changed"].GetUint64());
  EXPECT_EQ(reaching.size(), report["hrgChanged"].GetUint64());
  const rapidjson::Value* apc = Method(report, "APC");
  ASSERT_NE(nullptr, apc);
  ASSERT_EQ(1u, (*apc)["transitions"].Size());
  const auto& transition = (*apc)["transitions"][0];
  EXPECT_EQ("HN12C", std::string(transition["old"].GetString()));
  EXPECT_EQ("HN99Z", std::string(transition["new"].GetString()));
  EXPECT_EQ(reaching.size(), transition["count"].GetUint64());
  ASSERT_GE(transition["examples"].Size(), 1u);
  EXPECT_TRUE(reaching.count(transition["examples"][0].GetString()));
  for (const auto& method : report["methods"].GetArray()) {
    if (std::string(method["method"].GetString()) != "APC") {
      EXPECT_EQ(0u, method["changed"].GetUint64()) << method["method"].GetString();
    }
  }

  const auto rows = CsvRows(ReadFile(changes));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{"SpellId", "Id", "field", "old", "new"}), rows[0]);
  std::set<std::string> reported;
  for (size_t i = 1; i < rows.size(); ++i) {
    reported.insert(rows[i][0]);
    if (rows[i][2] == "HRG") {
      EXPECT_EQ("HN12C", rows[i][3]);
      EXPECT_EQ("HN99Z", rows[i][4]);
    }
  }
  EXPECT_EQ(reaching, reported);

  // The text report says the same.
  const CommandResult text = RunQuorvel({"compare", "--quiet", "--refdata", kDemoFolder, "--refdata", changed, input});
  ASSERT_EQ(0, text.status) << text.err;
  EXPECT_NE(std::string::npos, text.out.find("HN12C -> HN99Z  (e.g. " + *reaching.begin())) << text.out;
  EXPECT_NE(std::string::npos, text.out.find("EM: 15 spells, 0 with another HRG (0.00%), no change")) << text.out;
}

TEST(CompareCommandTest, EpisodeHrgsAreTheTransitionsOfMethodsWithoutASpellHrg) {
  ScratchFolder scratch;
  const std::string input = AllExamples(scratch);
  const std::string changed = ChangedDemo(scratch, "XB01Z", "XB99Z");  // a paediatric critical care day
  const CommandResult run =
      RunQuorvel({"compare", "--quiet", "--format", "json", "--refdata", kDemoFolder, "--refdata", changed, input});
  ASSERT_EQ(0, run.status) << run.err;
  const rapidjson::Document report = Json(run.out);
  const rapidjson::Value* pcc = Method(report, "PCC");
  ASSERT_NE(nullptr, pcc);
  EXPECT_EQ("episode HRGs", std::string((*pcc)["transitionsOf"].GetString()));
  ASSERT_EQ(1u, (*pcc)["transitions"].Size());
  EXPECT_EQ("XB01Z", std::string((*pcc)["transitions"][0]["old"].GetString()));
  EXPECT_EQ((*pcc)["hrgChanged"].GetUint64(), (*pcc)["transitions"][0]["count"].GetUint64()) << "counted in spells";
}

TEST(CompareCommandTest, SameDataOrSameBuildReportsNoChange) {
  ScratchFolder scratch;
  const std::string input = AllExamples(scratch);
  const std::string copy = scratch.Path("copy");
  fs::copy(kDemoFolder, copy);
  const std::vector<std::vector<std::string>> kRuns = {
      {"--refdata", kDemoFolder, "--refdata", copy},                  // identical folders
      {"--plugin", kPlugin, "--plugin", kPlugin, "--refdata", copy},  // a build against itself
      {},                                                             // the demo data, the default build
  };
  for (const auto& sides : kRuns) {
    std::vector<std::string> args = {"compare", "--quiet", "--format", "json", "--output", scratch.Path("none.csv")};
    args.insert(args.end(), sides.begin(), sides.end());
    args.push_back(input);
    const CommandResult run = RunQuorvel(args);
    ASSERT_EQ(0, run.status) << run.err;
    const rapidjson::Document report = Json(run.out);
    EXPECT_EQ(90u, report["spells"].GetUint64());
    EXPECT_EQ(0u, report["changed"].GetUint64()) << run.out;
    EXPECT_EQ("SpellId,Id,field,old,new\n", ReadFile(scratch.Path("none.csv")));
  }
  // CSV input: spells of several rows.
  const CommandResult csv = RunQuorvel(
      {"compare", "--quiet", "--format", "json", "--refdata", copy, QUORVEL_SOURCE_DIR "/examples/apc_episodes.csv"});
  ASSERT_EQ(0, csv.status) << csv.err;
  const rapidjson::Document report = Json(csv.out);
  EXPECT_EQ(5u, report["records"].GetUint64());
  EXPECT_EQ(3u, report["spells"].GetUint64());
}

TEST(CompareCommandTest, RefusesWhatItCannotCompare) {
  ScratchFolder scratch;
  const std::string input = AllExamples(scratch);
  const std::string broken = scratch.Path("broken");
  fs::copy(kDemoFolder, broken);
  fs::resize_file(broken + "/Lists.csv.enc", fs::file_size(broken + "/Lists.csv.enc") - 3);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case kCases[] = {
      {{"--refdata", kDemoFolder, "--refdata", kDemoFolder, "--refdata", kDemoFolder}, 1, "at most twice"},
      {{"--output", "-"}, 1, "standard output"},
      {{"--output", input}, 1, "an input"},
      {{"--refdata", kDemoFolder, "--refdata", broken}, 2, "Lists.csv.enc line "},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = {"compare", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(input);
    const CommandResult run = RunQuorvel(args);
    EXPECT_EQ(c.status, run.status) << c.says << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
    EXPECT_EQ("", run.out);
  }
}

}  // namespace
}  // namespace quorvel
