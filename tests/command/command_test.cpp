// The quorvel command as users run it: the built executable in a child process, on the demo
// reference data. Nothing here depends on which HRG a record groups to, only on the command.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "command/command_runner.h"
#include "host/formats/csv_reader.h"

#include <rapidjson/stringbuffer.h>

namespace quorvel {
namespace {

using testing::CommandResult;
using testing::Lines;
using testing::ReadFile;
using testing::RunQuorvel;
using testing::ScratchFolder;

std::string Request(const std::string& spell, const std::vector<std::string>& episodes) {
  std::string text = R"({"Group":"APC","Spell":{"Id":")" + spell + R"(","Episodes":[)";
  for (size_t i = 0; i < episodes.size(); ++i) {
    text += (i ? "," : "") + std::string(R"({"Id":")") + episodes[i] +
            R"(","Age":"67","SEX":"1","ADMIMETH":"21","Diagnosis":["I210","E119"],"Procedure":["K401"]})";
  }
  return text + "]}}";
}

rapidjson::Document Json(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  return document;
}

// The "Id" of the reply's n-th episode: every reply lists its episodes, grouped or not.
std::string EpisodeId(const rapidjson::Document& reply, size_t n = 0) {
  if (!reply.IsObject() || !reply.HasMember("Episodes") || !reply["Episodes"].IsArray()) return "<no episodes>";
  const auto& episodes = reply["Episodes"];
  if (n >= episodes.Size() || !episodes[n].IsObject() || !episodes[n].HasMember("Id")) return "<no id>";
  return episodes[n]["Id"].GetString();
}

// The input error of a bad-record reply as "Value: Message", or "" for a reply without one.
std::string InputError(const rapidjson::Document& reply) {
  if (!reply.IsObject() || !reply.HasMember("Errors")) return "";
  for (const auto& error : reply["Errors"].GetArray()) {
    if (std::string(error["Field"].GetString()) == "Input") {
      return std::string(error["Value"].GetString()) + ": " + error["Message"].GetString();
    }
  }
  return "";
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

size_t Column(const std::vector<std::string>& header, const std::string& name) {
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return i;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

TEST(GroupCommandTest, BrokenJsonLinesAreReportedAndTheOthersGrouped) {
  ScratchFolder folder;
  std::string input =
      folder.Write("requests.jsonl", Request("S1", {"E1"}) + "\n" + R"({"Group":"APC","Spell":{"Id":"S2")" + "\n" +
                                         "\n" + Request("S4", {"E4"}) + "\r\n" + "[1,2]\n" + R"({"Group":"APC"})" +
                                         "\n" + Request("S7", {"E7"}));
  CommandResult run = RunQuorvel({"group", "--threads", "2", input});
  ASSERT_EQ(0, run.status) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(6u, lines.size()) << "one output line per request line, blank lines passed over";
  EXPECT_EQ("E1", EpisodeId(Json(lines[0])));
  EXPECT_EQ(input + " line 2: not JSON: Missing a comma or '}' after an object member. (at character 34)",
            InputError(Json(lines[1])));
  EXPECT_EQ("E4", EpisodeId(Json(lines[2]))) << "a CRLF line is grouped";
  EXPECT_EQ(input + " line 5: not a grouping request: the line is not a JSON object", InputError(Json(lines[3])));
  EXPECT_EQ(input + " line 6: not a grouping request: no \"Spell\" object", InputError(Json(lines[4])));
  EXPECT_EQ("E7", EpisodeId(Json(lines[5]))) << "a last line without its line break is grouped";
  for (size_t i : {0, 2, 5}) EXPECT_EQ("", InputError(Json(lines[i]))) << lines[i];
  EXPECT_NE(std::string::npos, run.err.find("bad records: 3")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("6 records")) << run.err;

  std::string second = folder.Write("second.jsonl", "{\n" + Request("S9", {"E9"}) + "\n");
  CommandResult two = RunQuorvel({"group", "--quiet", input, second});
  ASSERT_EQ(0, two.status) << two.err;
  lines = Lines(two.out);
  ASSERT_EQ(8u, lines.size()) << "inputs one after the other";
  EXPECT_EQ(second + " line 1: not JSON: Missing a name for object member. (at character 2)",
            InputError(Json(lines[6])))
      << "lines are counted in each input";
  EXPECT_EQ("E9", EpisodeId(Json(lines[7])));
}

TEST(GroupCommandTest, ShortCsvRowIsReportedAndTheOthersGrouped) {
  ScratchFolder folder;
  std::string input = folder.Write("episodes.csv",
                                   "Group,SpellId,Id,Age,Diagnosis\n"
                                   "APC,S1,E1,45,I210;E119\n"
                                   "APC,S1,E2,45\n"
                                   "APC,S2,E1,60,\"J189\"\n"
                                   "APC,S3,E1,71,C509\n");
  CommandResult run = RunQuorvel({"group", input});
  ASSERT_EQ(0, run.status) << run.err;
  auto rows = CsvRows(run.out);
  ASSERT_EQ(5u, rows.size()) << run.out;
  size_t spellId = Column(rows[0], "SpellId");
  size_t id = Column(rows[0], "Id");
  size_t errors = Column(rows[0], "Errors");
  EXPECT_EQ("S1/E1", rows[1][spellId] + "/" + rows[1][id]);
  EXPECT_EQ("Input: the row has 4 cells where the header has 5 (" + input + " line 3)", rows[2][errors]);
  EXPECT_EQ("S2/E1", rows[3][spellId] + "/" + rows[3][id]);
  EXPECT_EQ("S3/E1", rows[4][spellId] + "/" + rows[4][id]);
  for (size_t r : {1, 3, 4}) EXPECT_EQ(std::string::npos, rows[r][errors].find("Input:")) << rows[r][errors];
  EXPECT_NE(std::string::npos, run.err.find("bad records: 1")) << run.err;
}

TEST(GroupCommandTest, ReferenceDataThatCannotBePreparedExitsTwoWithTheReason) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.Path("empty"));
  std::string input = folder.Write("one.jsonl", Request("S1", {"E1"}) + "\n");
  // A folder the plug-in opens but cannot load: its reason comes from CS_LastError.
  std::filesystem::create_directory(folder.Path("plain"));
  for (const char* file : {"ValidationLists", "Lists", "TriggerAndRulesToHrg", "Combination", "Code"}) {
    folder.Write(std::string("plain/") + file + ".csv", "");
  }
  folder.Write("plain/RuleDefs.csv", "BAD1,True,Procedure,x1,99,,Default\n");
  ASSERT_EQ(0, RunQuorvel({"refdata", "encrypt", folder.Path("plain"), folder.Path("malformed")}).status);
  // The integrity check refuses each folder first; skipping it leaves the plug-in's own reason.
  struct Case {
    std::string refdata;
    std::string key;
    std::string reason;
    std::string skippedReason;
  };
  const Case kCases[] = {
      {folder.Path("absent"), "", folder.Path("absent") + " is not a folder",
       folder.Path("absent") + " is not a folder"},
      {folder.Path("empty"), "", "empty/ValidationLists.csv.enc: cannot be opened",
       "missing ValidationLists.csv.enc, Lists.csv.enc, RuleDefs.csv.enc"},
      {folder.Path("malformed"), "", "malformed/Lists.csv.enc line 1: is empty",
       "reference data not prepared from " + folder.Path("malformed") + ": InputRules - bad integer 'x1'"},
      // The demo folder under another key deciphers to noise: the files open, the modes find nothing.
      {"", "not-the-demo-key", "is the key right?", "not every grouping method found its tables"},
  };
  for (const Case& c : kCases) {
    for (bool skip : {false, true}) {
      for (const char* command : {"group", "schema"}) {
        std::vector<std::string> args = {command};
        if (!c.refdata.empty()) args.insert(args.end(), {"--refdata", c.refdata});
        if (!c.key.empty()) args.insert(args.end(), {"--key", c.key});
        if (skip) args.push_back("--skip-refdata-check");
        if (std::string(command) == "group") args.push_back(input);
        CommandResult run = RunQuorvel(args);
        EXPECT_EQ(2, run.status) << command << " " << c.refdata << " skip " << skip;
        EXPECT_NE(std::string::npos, run.err.find(skip ? c.skippedReason : c.reason)) << run.err;
        EXPECT_EQ("", run.out) << "nothing grouped";
      }
    }
  }
}

TEST(GroupCommandTest, UnreadableInputExitsThreeBeforeAnythingIsWritten) {
  ScratchFolder folder;
  std::string good = folder.Write("good.jsonl", Request("S1", {"E1"}) + "\n");
  std::filesystem::create_directory(folder.Path("adir"));
  struct Case {
    std::string input;
    std::string reason;
  };
  const Case kCases[] = {
      {folder.Path("absent.jsonl"), "cannot open " + folder.Path("absent.jsonl") + ": No such file or directory"},
      {folder.Path("adir"), "cannot read " + folder.Path("adir") + ": it is a folder"},
  };
  for (const Case& c : kCases) {
    CommandResult run = RunQuorvel({"group", "--output", folder.Path("out.jsonl"), good, c.input});
    EXPECT_EQ(3, run.status) << c.input;
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder.Path("out.jsonl"))) << "no output file is started";
  }
}

TEST(GroupCommandTest, InputThatIsNotGroupableCsvExitsThreeAfterGroupingTheOthers) {
  ScratchFolder folder;
  std::string unusable = folder.Write("no_spell_id.csv", "Group,Id\nAPC,E1\n");
  std::string good = folder.Write("good.csv", "Group,SpellId,Id\nAPC,S1,E1\nAPC,S2,E1\n");
  CommandResult run = RunQuorvel({"group", "--quiet", unusable, good});
  EXPECT_EQ(3, run.status);
  EXPECT_NE(std::string::npos, run.err.find(unusable + ": the header row has no \"SpellId\" column")) << run.err;
  EXPECT_EQ(3u, CsvRows(run.out).size()) << "the header and the good file's two rows";
}

TEST(GroupCommandTest, UsageAndOutputErrorsExitOne) {
  ScratchFolder folder;
  std::string jsonl = folder.Write("in.jsonl", Request("S1", {"E1"}) + "\n");
  std::string csv = folder.Write("in.csv", "Group,SpellId,Id\nAPC,S1,E1\n");
  const std::vector<std::vector<std::string>> kCases = {
      {"group", "--threads", "0", jsonl},
      {"group", "--format", "xml", jsonl},
      {"group", "--no-such-option", jsonl},
      {"group", "--group", "APC", jsonl},
      {"group", "--group", "NOPE", csv},
      {"group", jsonl, csv},
      {"group", "--output", jsonl, jsonl},
      {"group", "--output", "/dev/full", jsonl},
      {"group", "--output", folder.Path("no/such/folder.jsonl"), jsonl},
      {"no-such-command"},
      {},
  };
  for (const auto& args : kCases) {
    CommandResult run = RunQuorvel(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(1, run.status) << shown << "\n" << run.err;
    EXPECT_FALSE(run.err.empty()) << shown;
  }
  EXPECT_EQ(Request("S1", {"E1"}) + "\n", ReadFile(jsonl)) << "an output naming the input does not destroy it";
}

TEST(GroupCommandTest, HelpAndVersionExitZero) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--version"}, {"group", "--help"}, {"schema", "--help"}}) {
    CommandResult run = RunQuorvel(args);
    EXPECT_EQ(0, run.status) << args[0];
    EXPECT_FALSE(run.out.empty()) << args[0];
  }
}

// Requests of one to five episodes, so workers take different times over them.
std::string ManyRequests(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    std::vector<std::string> episodes;
    for (size_t e = 0; e <= i % 5; ++e) episodes.push_back("E" + std::to_string(i) + "." + std::to_string(e));
    text += Request("S" + std::to_string(i), episodes) + "\n";
  }
  return text;
}

TEST(GroupCommandTest, OutputFollowsInputOrderOnEightThreads) {
  constexpr size_t kRecords = 10000;
  ScratchFolder folder;
  std::string input = folder.Write("many.jsonl", ManyRequests(kRecords));
  CommandResult eight = RunQuorvel({"group", "--quiet", "--threads", "8", input});
  ASSERT_EQ(0, eight.status) << eight.err;
  EXPECT_EQ("", eight.err) << "--quiet";
  std::vector<std::string> lines = Lines(eight.out);
  ASSERT_EQ(kRecords, lines.size()) << "exactly one output record per input record";
  for (size_t i = 0; i < kRecords; ++i) {
    ASSERT_EQ("E" + std::to_string(i) + ".0", EpisodeId(Json(lines[i]))) << "line " << i + 1;
  }
  CommandResult one = RunQuorvel({"group", "--quiet", "--threads", "1"}, input);
  ASSERT_EQ(0, one.status) << one.err;
  EXPECT_TRUE(one.out == eight.out) << "one thread from standard input and eight from the file give the same bytes";
}

TEST(GroupCommandTest, CsvRowsComeOutOneForOneInOrder) {
  constexpr size_t kSpells = 4000;
  std::string csv = "Group,SpellId,Id,Age,Diagnosis,Procedure\n";
  std::vector<std::string> expected;  // SpellId/Id of every output row; bad rows have neither
  for (size_t s = 0; s < kSpells; ++s) {
    for (size_t e = 0; e <= s % 3; ++e) {
      std::string spell = "S" + std::to_string(s);
      std::string episode = "E" + std::to_string(e);
      if (s % 97 == 5 && e == 0) {
        csv += "APC," + spell + "," + episode + ",40\n";
        expected.push_back("/");
        continue;
      }
      csv += "APC," + spell + "," + episode + ",40,\"I210;E119\",K401\n";
      expected.push_back(spell + "/" + episode);
    }
  }
  ScratchFolder folder;
  std::string input = folder.Write("many.csv", csv);
  CommandResult run = RunQuorvel({"group", "--quiet", "--threads", "8", "--output", folder.Path("out.csv"), input});
  ASSERT_EQ(0, run.status) << run.err;
  auto rows = CsvRows(ReadFile(folder.Path("out.csv")));
  ASSERT_EQ(expected.size() + 1, rows.size()) << "a header and one row per input row";
  size_t spellId = Column(rows[0], "SpellId");
  size_t id = Column(rows[0], "Id");
  for (size_t r = 0; r < expected.size(); ++r) {
    ASSERT_EQ(expected[r], rows[r + 1][spellId] + "/" + rows[r + 1][id]) << "output row " << r + 1;
  }
}

TEST(GroupCommandTest, OutputThatFailsPartWayExitsOneAndNeverReportsSuccess) {
  ScratchFolder folder;
  // Several times the command's 1 MiB output buffer: writing fails while records are still read.
  std::string jsonl = folder.Write("many.jsonl", ManyRequests(10000));
  std::string csvText = "Group,SpellId,Id,Age,Diagnosis,Procedure\n";
  for (size_t s = 0; s < 20000; ++s) csvText += "APC,S" + std::to_string(s) + ",E1,40,\"I210;E119\",K401\n";
  std::string csv = folder.Write("many.csv", csvText);
  const std::string fullJsonl = RunQuorvel({"group", "--quiet", jsonl}).out;
  const std::string fullCsv = RunQuorvel({"group", "--quiet", csv}).out;
  ASSERT_GT(fullJsonl.size(), 3u << 20);
  ASSERT_GT(fullCsv.size(), 3u << 20);

  constexpr uint64_t kLimit = 3 << 19;  // a file may grow to 1.5 MiB
  struct Case {
    const char* name;
    std::vector<std::string> args;
    testing::RunOptions options;
    std::string says;
    std::string outputFile;  // where the partial output is, to compare with the whole
    const std::string* whole;
  };
  const std::string outJsonl = folder.Path("out.jsonl");
  const std::string outCsv = folder.Path("out.csv");
  const std::string outStdout = folder.Path("stdout.jsonl");
  const Case kCases[] = {
      {"JSON lines into a file that stops growing",
       {"group", "--output", outJsonl, jsonl},
       {.fileSizeLimit = kLimit},
       "cannot write " + outJsonl + ": File too large",
       outJsonl,
       &fullJsonl},
      {"CSV into a file that stops growing",
       {"group", "--output", outCsv, csv},
       {.fileSizeLimit = kLimit},
       "cannot write " + outCsv + ": File too large",
       outCsv,
       &fullCsv},
      {"standard output that stops growing",
       {"group", jsonl},
       {.stdoutPath = outStdout, .fileSizeLimit = kLimit},
       "cannot write standard output: File too large",
       outStdout,
       &fullJsonl},
      {"a full device",
       {"group", "--output", "/dev/full", jsonl},
       {},
       "cannot write /dev/full: No space left on device",
       "",
       nullptr},
      {"a full standard output, CSV",
       {"group", csv},
       {.stdoutPath = "/dev/full"},
       "cannot write standard output: No space left on device",
       "",
       nullptr},
  };
  for (const Case& c : kCases) {
    CommandResult run = RunQuorvel(c.args, c.options);
    EXPECT_EQ(1, run.status) << c.name << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find("quorvel group: " + c.says)) << c.name << "\n" << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("Summary")) << c.name << ": no summary of a run that lost output";
    if (c.whole) {
      std::string partial = ReadFile(c.outputFile);
      EXPECT_EQ(kLimit, partial.size()) << c.name;
      EXPECT_TRUE(c.whole->compare(0, partial.size(), partial) == 0) << c.name << ": what was written is the start";
    }
  }
}

TEST(GroupCommandTest, CsvExampleGivesTheGoldenOutputByteForByte) {
  const std::string example = QUORVEL_SOURCE_DIR "/examples/apc_episodes.csv";
  const std::string golden = ReadFile(QUORVEL_SOURCE_DIR "/tests/golden/apc_episodes.out.csv");
  ASSERT_FALSE(golden.empty());
  struct Case {
    std::vector<std::string> args;
    std::string stdinPath;
  };
  const Case kCases[] = {
      {{"group", "--quiet", example}, ""},
      {{"group", "--quiet", "--threads", "1", example}, ""},
      {{"group", "--quiet", "--threads", "8", example}, ""},
      {{"group", "--quiet", "--format", "csv"}, example},
  };
  for (const Case& c : kCases) {
    CommandResult run = RunQuorvel(c.args, c.stdinPath);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(golden, run.out) << c.args.back();
  }
}

TEST(GroupCommandTest, ReplyLargerThanTheFirstBufferIsNotCut) {
  // Two thousand episodes with long identifiers: the reply is several times the first buffer.
  std::vector<std::string> episodes;
  for (size_t e = 0; e < 2000; ++e) episodes.push_back(std::string(90, 'x') + std::to_string(e));
  ScratchFolder folder;
  std::string input = folder.Write("big.jsonl", Request("BIG", episodes) + "\n" + Request("SMALL", {"E1"}) + "\n");
  CommandResult run = RunQuorvel({"group", "--quiet", input});
  ASSERT_EQ(0, run.status) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(2u, lines.size());
  EXPECT_GT(lines[0].size(), 3u * 64 * 1024);
  rapidjson::Document reply = Json(lines[0]);
  ASSERT_FALSE(reply.HasParseError()) << "the whole reply, not a cut one";
  ASSERT_EQ(2000u, reply["Episodes"].Size());
  EXPECT_EQ(episodes.back(), EpisodeId(reply, 1999));
  EXPECT_EQ("E1", EpisodeId(Json(lines[1])));
}

TEST(GroupCommandTest, EveryExampleGroupsWithoutABadRecord) {
  std::filesystem::path examples = QUORVEL_SOURCE_DIR "/examples";
  ASSERT_TRUE(std::filesystem::exists(examples / "apc_episodes.csv"));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    std::string path = entry.path().string();
    std::string extension = entry.path().extension().string();
    if (extension != ".jsonl" && extension != ".csv") continue;
    ++files;
    CommandResult run = RunQuorvel({"group", path});
    EXPECT_EQ(0, run.status) << path << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find("bad records: 0")) << path << "\n" << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("Input")) << path << "\n" << run.out;
  }
  EXPECT_GT(files, 0u);
}

TEST(GroupCommandTest, DemoDataIsSaidAndTheKeyNeverShown) {
  ScratchFolder folder;
  std::string input = folder.Write("one.jsonl", Request("S1", {"E1"}) + "\n");
  CommandResult demo = RunQuorvel({"group", input});
  EXPECT_EQ(0, demo.status) << demo.err;
  EXPECT_NE(std::string::npos, demo.err.find("using the demo reference data in")) << demo.err;

  const std::string kSecret = "Zq7-not-the-demo-key-81";
  CommandResult byOption = RunQuorvel({"group", "--key", kSecret, input});
  CommandResult byVariable = RunQuorvel({"group", input}, "", {{"QUORVEL_REFDATA_KEY", kSecret}});
  for (const CommandResult* run : {&byOption, &byVariable}) {
    EXPECT_TRUE(run->status == 0 || run->status == 2) << run->err;
    EXPECT_EQ(std::string::npos, run->err.find(kSecret)) << run->err;
    EXPECT_EQ(std::string::npos, run->out.find(kSecret)) << run->out;
  }
}

TEST(SchemaCommandTest, PrettyDocumentIsTheRawDocumentIndented) {
  CommandResult raw = RunQuorvel({"schema", "--raw"});
  CommandResult pretty = RunQuorvel({"schema"});
  ASSERT_EQ(0, raw.status) << raw.err;
  ASSERT_EQ(0, pretty.status) << pretty.err;
  ASSERT_EQ(1u, Lines(raw.out).size());
  EXPECT_GT(Lines(pretty.out).size(), 10u);
  rapidjson::Document document = Json(pretty.out);
  ASSERT_FALSE(document.HasParseError());
  rapidjson::StringBuffer compact;
  rapidjson::Writer<rapidjson::StringBuffer> writer(compact);
  document.Accept(writer);
  EXPECT_EQ(raw.out, std::string(compact.GetString()) + "\n") << "same members in the same order";
}

}  // namespace
}  // namespace quorvel
