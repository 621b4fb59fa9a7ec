// The quorvel command as users run it: the built executable in a child process, on the demo
// reference data. Nothing here depends on which HRG a record groups to, only on the command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "command/command_runner.h"
#include "host/base/sha256.h"
#include "host/intake/csv_reader.h"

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
  EXPECT_EQ(input + " line 5: not a grouping request: the text is not a JSON object", InputError(Json(lines[3])));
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
  // The demo folder without the neonatal hierarchy, which passes the check: only the plug-in can
  // tell that a method lacks it.
  std::filesystem::create_directory(folder.Path("plain-ncc"));
  for (const char* file : {"ValidationLists", "Lists", "RuleDefs", "TriggerAndRulesToHrg", "Combination", "Code"}) {
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR "/refdata/demo/") + file + ".csv");
    std::string text;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("NCCHier,", 0) != 0) text += line + "\n";
    }
    folder.Write(std::string("plain-ncc/") + file + ".csv", text);
  }
  ASSERT_EQ(0, RunQuorvel({"refdata", "encrypt", folder.Path("plain-ncc"), folder.Path("no-ncc")}).status);
  // The demo folder with a folder where a file should be.
  std::filesystem::copy(QUORVEL_BUILD_DIR "/refdata/demo", folder.Path("lists-folder"));
  std::filesystem::remove(folder.Path("lists-folder/Lists.csv.enc"));
  std::filesystem::create_directory(folder.Path("lists-folder/Lists.csv.enc"));
  const std::string noNcc = "NCC cannot be prepared: Lists.csv.enc has no list \"NCCHier\"";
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
       "empty/ lacks ValidationLists.csv.enc, Lists.csv.enc, RuleDefs.csv.enc, TriggerAndRulesToHrg.csv.enc, "
       "Combination.csv.enc, Code.csv.enc"},
      {folder.Path("lists-folder"), "", "lists-folder/Lists.csv.enc: cannot be opened",
       "lists-folder/Lists.csv.enc is a folder, not a file"},
      {folder.Path("malformed"), "", "malformed/Lists.csv.enc line 1: is empty",
       "reference data not prepared from " + folder.Path("malformed") + ": InputRules - bad integer 'x1'"},
      // The demo folder under another key deciphers to noise: the files open, the modes find nothing.
      {"", "not-the-demo-key", "is the key right?",
       "no row of the reference files reads under the key (they decipher to noise): is the key right?"},
      {folder.Path("no-ncc"), "", noNcc, noNcc},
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

// Files in folder other than those named, such as a temporary output left behind.
std::vector<std::string> OtherFiles(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (std::find(names.begin(), names.end(), name) == names.end()) others.push_back(name);
  }
  return others;
}

TEST(GroupCommandTest, InputsThatCannotBeGroupedExitThreeBeforeAnythingIsWritten) {
  ScratchFolder folder;
  const std::string jsonl = folder.Write("requests.jsonl", Request("S1", {"E1"}) + "\n");
  const std::string good = folder.Write("good.csv", "Group,SpellId,Id\nAPC,S1,E1\n");
  struct Case {
    const char* name;
    std::string text;  // written to the input file
    std::vector<std::string> options;
    std::string says;  // after "quorvel group: INPUT: "
  };
  const Case kCases[] = {
      {"JSON lines read as CSV",
       Request("S1", {"E1"}) + "\n",
       {"--format", "csv"},
       "the first line starts with '{': JSON lines, not CSV? (give --format jsonl)"},
      {"CSV read as JSON lines",
       "Group,SpellId,Id\nAPC,S1,E1\n",
       {"--format", "jsonl"},
       "not JSON lines: the first line is a CSV header row, with a \"SpellId\" column (give --format csv)"},
      {"a CSV without a header row", "APC,S1,E1,71\n", {"--format", "csv"}, "the header row has no \"SpellId\" column"},
      {"a CSV without SpellId", "Group,Id\nAPC,E1\n", {"--format", "csv"}, "the header row has no \"SpellId\" column"},
      {"a CSV without Group or --group",
       "SpellId,Id\nS1,E1\n",
       {"--format", "csv"},
       "the header row has no \"Group\" column; name the grouping method with --group"},
      {"a column named twice",
       "Group,SpellId,Id,Age,Diagnosis,Age\nAPC,S1,E1,71,I10,72\n",
       {"--format", "csv"},
       "the header row names the column \"Age\" twice (columns 4 and 6)"},
      {"a header that never ends",
       "Group,SpellId,\"Id\n" + std::string(3 << 20, 'x'),
       {"--format", "csv"},
       "no header row in the first 1 MiB (a line that long, or a quote never closed): is this CSV?"},
  };
  for (const Case& c : kCases) {
    const std::string input = folder.Write("input.txt", c.text);
    const std::string output = folder.Write("out.txt", "an earlier output\n");
    std::vector<std::string> args = {"group", "--output", output};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // A good input first: nothing of it is grouped either.
    args.push_back(c.options[1] == "csv" ? good : jsonl);
    args.push_back(input);
    CommandResult run = RunQuorvel(args);
    EXPECT_EQ(3, run.status) << c.name << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find("quorvel group: " + input + ": " + c.says)) << c.name << "\n" << run.err;
    EXPECT_EQ("an earlier output\n", ReadFile(output)) << c.name;
    EXPECT_EQ(std::vector<std::string>{},
              OtherFiles(folder.Path(), {"requests.jsonl", "good.csv", "input.txt", "out.txt"}))
        << c.name << ": no temporary output is left";
    EXPECT_EQ(std::string::npos, run.err.find("demo reference data")) << c.name << ": refused before preparing";
  }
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

TEST(GroupCommandTest, HelpAndVersionExitZeroAndHelpListsTheExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> statuses;  // the "Exit status:" lines the help has
  };
  const Case kCases[] = {
      {{"--help"}, {0, 1, 2, 3, 130, 143}},
      {{"--version"}, {}},
      {{"group", "--help"}, {0, 1, 2, 3, 130, 143}},
      {{"schema", "--help"}, {0, 1, 2}},
      {{"refdata", "--help"}, {0, 1, 2, 3}},
      {{"refdata", "encrypt", "--help"}, {0, 1, 2, 3}},
      {{"refdata", "decrypt", "--help"}, {0, 1, 2, 3}},
      {{"refdata", "check", "--help"}, {0, 1, 2}},
      {{"refdata", "show", "--help"}, {0, 1, 2, 3}},
      {{"serve", "--help"}, {0, 1, 2, 3}},
      {{"compare", "--help"}, {0, 1, 2, 3, 130, 143}},
  };
  for (const Case& c : kCases) {
    CommandResult run = RunQuorvel(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(0, run.status) << shown;
    EXPECT_FALSE(run.out.empty()) << shown;
    if (c.statuses.empty()) continue;
    const std::string listed = run.out.substr(std::min(run.out.size(), run.out.find("Exit status:")));
    std::vector<int> found;
    for (const std::string& line : Lines(listed)) {
      if (line.size() > 2 && line[0] == ' ' && std::isdigit(static_cast<unsigned char>(line[2]))) {
        found.push_back(std::stoi(line));
      }
    }
    EXPECT_EQ(c.statuses, found) << shown << "\n" << run.out;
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
    std::string outputFile;    // an output file that was there before, or standard output's file
    const std::string* whole;  // standard output: what the partial output is the start of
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
       nullptr},
      {"CSV into a file that stops growing",
       {"group", "--output", outCsv, csv},
       {.fileSizeLimit = kLimit},
       "cannot write " + outCsv + ": File too large",
       outCsv,
       nullptr},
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
    if (!c.whole && !c.outputFile.empty()) folder.Write(std::filesystem::path(c.outputFile).filename(), "before\n");
    CommandResult run = RunQuorvel(c.args, c.options);
    EXPECT_EQ(1, run.status) << c.name << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find("quorvel group: " + c.says)) << c.name << "\n" << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("Summary")) << c.name << ": no summary of a run that lost output";
    if (c.whole) {
      std::string partial = ReadFile(c.outputFile);
      EXPECT_EQ(kLimit, partial.size()) << c.name;
      EXPECT_TRUE(c.whole->compare(0, partial.size(), partial) == 0) << c.name << ": what was written is the start";
    } else if (!c.outputFile.empty()) {
      EXPECT_EQ("before\n", ReadFile(c.outputFile)) << c.name << ": a file is replaced only by a whole output";
    }
    EXPECT_EQ(std::vector<std::string>{},
              OtherFiles(folder.Path(), {"many.jsonl", "many.csv", "out.jsonl", "out.csv", "stdout.jsonl"}))
        << c.name << ": the temporary output is removed";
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
    // An extract with its column map beside it is grouped as the demo groups it.
    std::vector<std::string> args = {"group", path};
    const std::filesystem::path map = entry.path().parent_path() / (entry.path().stem().string() + ".map.toml");
    if (extension == ".csv" && std::filesystem::exists(map))
      args.insert(args.begin() + 1, {"--map", map.string(), "--sort"});
    CommandResult run = RunQuorvel(args);
    EXPECT_EQ(0, run.status) << path << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find("bad records: 0")) << path << "\n" << run.err;
    // The bad-record error's field, in a CSV row's "Errors" or in a reply.
    EXPECT_EQ(std::string::npos, run.out.find(extension == ".csv" ? "Input: " : "\"Input\"")) << path << "\n"
                                                                                              << run.out;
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

TEST(GroupCommandTest, FifosAndStandardInputAreOpenedOnce) {
  ScratchFolder folder;
  const std::string jsonl = ManyRequests(300);
  const std::string csv = ReadFile(QUORVEL_SOURCE_DIR "/examples/apc_episodes.csv");
  const std::string expectedJsonl = RunQuorvel({"group", "--quiet", folder.Write("plain.jsonl", jsonl)}).out;
  const std::string expectedCsv = RunQuorvel({"group", "--quiet", folder.Write("plain.csv", csv)}).out;
  ASSERT_FALSE(expectedJsonl.empty());
  ASSERT_FALSE(expectedCsv.empty());
  const std::string fifoA = folder.Path("a.fifo");
  const std::string fifoB = folder.Path("b.fifo");
  ASSERT_EQ(0, mkfifo(fifoA.c_str(), 0600));
  ASSERT_EQ(0, mkfifo(fifoB.c_str(), 0600));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdinPath;
    std::vector<std::pair<std::string, const std::string*>> feeds;  // FIFO and what a writer sends it
    std::string expected;
  };
  const Case kCases[] = {
      {"JSON lines from a FIFO", {"group", "--quiet", fifoA}, "", {{fifoA, &jsonl}}, expectedJsonl},
      {"CSV from a FIFO", {"group", "--quiet", "--format", "csv", fifoA}, "", {{fifoA, &csv}}, expectedCsv},
      {"CSV from two FIFOs at once",
       {"group", "--quiet", "--format", "csv", fifoA, fifoB},
       "",
       {{fifoA, &csv}, {fifoB, &csv}},
       expectedCsv + expectedCsv.substr(expectedCsv.find('\n') + 1)},
      {"/dev/stdin, a pipe", {"group", "--quiet", "/dev/stdin"}, fifoA, {{fifoA, &jsonl}}, expectedJsonl},
      {"standard input, a pipe, as CSV", {"group", "--quiet", "--format", "csv"}, fifoA, {{fifoA, &csv}}, expectedCsv},
  };
  for (const Case& c : kCases) {
    std::vector<pid_t> writers;
    for (const auto& [fifo, text] : c.feeds) writers.push_back(testing::FeedFifo(fifo, *text));
    CommandResult run = RunQuorvel(c.args, testing::RunOptions{.stdinPath = c.stdinPath, .timeoutSeconds = 60});
    for (pid_t writer : writers) {
      int status = 0;
      waitpid(writer, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": the writer wrote everything";
    }
    EXPECT_EQ(0, run.status) << c.name << "\n" << run.err;
    EXPECT_TRUE(c.expected == run.out) << c.name << ": the output of the same input in a file";
  }
}

TEST(GroupCommandTest, AnOutputThatIsNoFileGetsNoProvenanceBesideIt) {
  ScratchFolder folder;
  const std::string input = folder.Write("in.jsonl", Request("S1", {"E1"}) + "\n");
  const std::string fifo = folder.Path("out.fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // A reader of the FIFO, as the next program in a pipeline would be.
  pid_t reader = fork();
  if (reader == 0) {
    int fd = open(fifo.c_str(), O_RDONLY);
    char buffer[4096];
    while (fd >= 0 && read(fd, buffer, sizeof buffer) > 0) {
    }
    _exit(0);
  }
  CommandResult run = RunQuorvel({"group", "--quiet", "--output", fifo, input});
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(std::vector<std::string>{}, OtherFiles(folder.Path(), {"in.jsonl", "out.fifo"}));
}

// As root, a provenance file renamed over a FIFO or device would replace it (it once replaced the
// system's /dev/full): each file the run writes beside its output is written into such a node.
TEST(GroupCommandTest, AFifoOrDeviceNamedForTheProvenanceOrSummaryIsWrittenNotReplaced) {
  ScratchFolder folder;
  const std::string input = folder.Write("in.jsonl", Request("S1", {"E1"}) + "\n");
  const std::string fifo = folder.Path("provenance.fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // Read and write: the FIFO then takes what the command writes without a reader waiting on it.
  const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  // A device node of the test's own (the null device's numbers), never the system's /dev.
  const std::string device = folder.Path("summary.device");
  const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  std::vector<std::string> args = {"group", "--quiet", "--output", folder.Path("out.jsonl"), "--provenance", fifo};
  if (haveDevice) args.insert(args.end(), {"--summary-json", device});
  CommandResult run = RunQuorvel(args);
  std::string written;
  char buffer[4096];
  for (ssize_t n; (n = read(held, buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<size_t>(n));
  close(held);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(Json(written).IsObject() && Json(written).HasMember("commandLine")) << written;
  struct stat info {};
  ASSERT_EQ(0, stat(fifo.c_str(), &info));
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is still a FIFO";
  if (haveDevice) {
    ASSERT_EQ(0, stat(device.c_str(), &info));
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device is still a device";
  }
  EXPECT_EQ(std::vector<std::string>{},
            OtherFiles(folder.Path(), {"in.jsonl", "out.jsonl", "provenance.fifo", "summary.device"}));
}

TEST(GroupCommandTest, MoreInputsThanMayBeOpenAtOnce) {
  constexpr size_t kInputs = 150;
  ScratchFolder folder;
  struct Case {
    const char* name;
    std::string header;
    std::function<std::string(size_t)> record;
    std::string extension;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const Case kCases[] = {
      {"JSON lines, some with a byte-order mark", "",
       [&](size_t i) { return (i % 3 ? "" : bom) + Request("S" + std::to_string(i), {"E1"}) + "\n"; }, ".jsonl"},
      {"CSV, some with a byte-order mark", "Group,SpellId,Id,Age,Diagnosis\n",
       [&](size_t i) { return "APC,S" + std::to_string(i) + ",E1,71,I10\n"; }, ".csv"},
  };
  for (const Case& c : kCases) {
    const std::string provenance = folder.Path("provenance.json");
    std::vector<std::string> args = {"group", "--quiet", "--provenance", provenance};
    std::string together = c.header;
    std::vector<std::string> digests;  // of each input's bytes, as the provenance must give them
    for (size_t i = 0; i < kInputs; ++i) {
      std::string text = c.record(i);
      together += text.starts_with(bom) ? text.substr(bom.size()) : text;
      if (!c.header.empty()) text = (i % 3 ? "" : bom) + c.header + text;
      args.push_back(folder.Write("in" + std::to_string(i) + c.extension, text));
      host::Sha256 sha;
      sha.Add(text);
      digests.push_back(sha.HexDigest());
    }
    CommandResult expected = RunQuorvel({"group", "--quiet", folder.Write("together" + c.extension, together)});
    ASSERT_EQ(0, expected.status) << expected.err;
    // Fewer open files than inputs: the ones not yet read wait closed.
    CommandResult run = RunQuorvel(args, testing::RunOptions{.openFilesLimit = 48});
    EXPECT_EQ(0, run.status) << c.name << "\n" << run.err;
    EXPECT_TRUE(expected.out == run.out) << c.name << ": the output of the inputs put together";
    // Every byte of each input is digested once, the look at its start included, closed or not.
    rapidjson::Document record = Json(ReadFile(provenance));
    ASSERT_TRUE(record.IsObject() && record["inputs"].IsArray()) << c.name;
    ASSERT_EQ(kInputs, record["inputs"].Size());
    for (size_t i = 0; i < kInputs; ++i) {
      EXPECT_EQ(digests[i], std::string(record["inputs"][static_cast<rapidjson::SizeType>(i)]["sha256"].GetString()))
          << c.name << ", input " << i;
    }
  }
}

TEST(GroupCommandTest, InterruptedRunLeavesNoOutputBehindAndExits130Or143) {
  ScratchFolder folder;
  // Twice the command's output buffer, so some output is written while the input stays open.
  const std::string requests = ManyRequests(6000);
  struct Case {
    const char* name;
    int signal;
    bool outputExists;
    bool toFile;
    int status;
    std::string says;  // after "interrupted by SIGx; "
  };
  const std::string out = folder.Path("out.jsonl");
  const Case kCases[] = {
      {"SIGINT over an existing output", SIGINT, true, true, 130, out + " is left as it was"},
      {"SIGTERM with no output yet", SIGTERM, false, true, 143, "no " + out + " was written"},
      {"SIGINT writing to standard output", SIGINT, false, false, 130, "the output on standard output is incomplete"},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove(out);
    if (c.outputExists) folder.Write("out.jsonl", "an earlier output\n");
    std::vector<std::string> args = {"group", "--quiet", "--threads", "2"};
    if (c.toFile) args.insert(args.end(), {"--output", out});
    testing::RunningQuorvel running(args, {.stdinPipe = true, .timeoutSeconds = 60});
    // Requests go in while the command runs; the pipe stays open, so the run is still going.
    ASSERT_TRUE(running.WriteInput(requests)) << c.name;
    // Mid-run once the output has bytes in it: the temporary file, or standard output.
    bool started = false;
    for (int waited = 0; waited < 30000 && !started; waited += 10) {
      if (c.toFile) {
        for (const std::string& name : OtherFiles(folder.Path(), {"out.jsonl"})) {
          started = started || std::filesystem::file_size(folder.Path(name)) > 0;
        }
      } else {
        started = running.OutSize() > 0;
      }
      if (!started) usleep(10000);
    }
    ASSERT_TRUE(started) << c.name;
    ASSERT_EQ(0, kill(running.Pid(), c.signal)) << c.name;
    CommandResult run = running.Wait(false);
    EXPECT_EQ(c.status, run.status) << c.name << "\n" << run.err;
    std::string name = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
    EXPECT_NE(std::string::npos, run.err.find("quorvel group: interrupted by " + name + "; " + c.says))
        << c.name << "\n"
        << run.err;
    EXPECT_EQ(std::vector<std::string>{}, OtherFiles(folder.Path(), {"out.jsonl"})) << c.name << ": no temporary file";
    if (c.outputExists) {
      EXPECT_EQ("an earlier output\n", ReadFile(out)) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
  }
  // Not interrupted: the output takes the place of the earlier one.
  folder.Write("in.jsonl", requests);
  CommandResult whole = RunQuorvel({"group", "--quiet", "--output", out, folder.Path("in.jsonl")});
  EXPECT_EQ(0, whole.status) << whole.err;
  EXPECT_EQ(6000u, Lines(ReadFile(out)).size());
  EXPECT_EQ(std::vector<std::string>{},
            OtherFiles(folder.Path(), {"out.jsonl", "in.jsonl", "out.jsonl.provenance.json"}));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // a sanitizer maps far more address space than any limit allows
#else
constexpr bool kSanitized = false;
#endif

TEST(GroupCommandTest, ManyRowsOfOneSpellStayWithinTheMethodsLimitAndFlatMemory) {
  constexpr size_t kRows = 200000;
  ScratchFolder folder;
  std::string csv = "Group,SpellId,Id,Age,SEX,Diagnosis\n";
  csv.reserve(kRows * 24);
  for (size_t r = 1; r <= kRows; ++r) csv += "APC,ONE," + std::to_string(r) + ",40,1,I10\n";
  csv += "APC,TWO,1,40,1,I10\n";
  const std::string input = folder.Write("one_spell.csv", csv);
  const std::string out = folder.Path("out.csv");
  // Without the limit such a spell took some 1.6 GB; grouped in spells of 87 rows it needs a few MB.
  testing::RunOptions options{.addressSpaceLimit = kSanitized ? 0 : uint64_t{512} << 20};
  CommandResult run = RunQuorvel({"group", "--threads", "2", "--output", out, input}, options);
  ASSERT_EQ(0, run.status) << run.err;
  auto rows = CsvRows(ReadFile(out));
  ASSERT_EQ(kRows + 2, rows.size()) << "a header and one row per input row";
  const size_t errors = Column(rows[0], "Errors");
  const size_t id = Column(rows[0], "Id");
  for (size_t r = 1; r <= 87; ++r) {
    ASSERT_EQ(std::string::npos, rows[r][errors].find("Input:")) << "row " << r << ": " << rows[r][errors];
    ASSERT_EQ(std::string::npos, rows[r][errors].find("Internal")) << "row " << r << ": " << rows[r][errors];
  }
  for (size_t r : {size_t{88}, size_t{89}, kRows}) {
    EXPECT_EQ("Input: spell exceeds 87 episodes (" + input + " line " + std::to_string(r + 1) + ")", rows[r][errors]);
    EXPECT_EQ(std::to_string(r), rows[r][id]) << "a bad row keeps its identifiers";
  }
  EXPECT_EQ("TWO", rows[kRows + 1][Column(rows[0], "SpellId")]);
  EXPECT_EQ(std::string::npos, rows[kRows + 1][errors].find("Input:")) << "the next spell is grouped";
  EXPECT_NE(std::string::npos, run.err.find("bad records: " + std::to_string(kRows - 87))) << run.err;
}

TEST(GroupCommandTest, ColumnsThatAreNoInputFieldAreNamedOnceAndStrictRefusesThem) {
  ScratchFolder folder;
  std::string rows;
  for (int r = 0; r < 50; ++r) rows += "APC,S" + std::to_string(r) + ",1,71,I10,K401,blue,01\n";
  const std::string input = folder.Write("in.csv", "Group,SpellId,Id,Age,Diagnoses,Procedure,Colour,Invest\n" + rows);
  const std::string out = folder.Path("out.csv");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string warning;  // empty: refused
  };
  const Case kCases[] = {
      // "Invest" is an emergency medicine field: a field of some method when each row names its own.
      {"each row names its method",
       {},
       "quorvel group: warning: " + input +
           ": the columns \"Diagnoses\", \"Colour\" are no input field of any "
           "grouping method: they are not used for grouping (--strict refuses such columns)\n"},
      {"--group APC",
       {"--group", "APC"},
       "quorvel group: warning: " + input +
           ": the columns \"Diagnoses\", \"Colour\", \"Invest\" are no input field "
           "of APC: they are not used for grouping (--strict refuses such columns)\n"},
      {"--strict", {"--strict"}, ""},
  };
  for (const Case& c : kCases) {
    folder.Write("out.csv", "an earlier output\n");
    std::vector<std::string> args = {"group", "--quiet", "--output", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(input);
    CommandResult run = RunQuorvel(args);
    if (c.warning.empty()) {
      EXPECT_EQ(3, run.status) << c.name;
      EXPECT_NE(std::string::npos,
                run.err.find("quorvel group: " + input + ": the columns \"Diagnoses\", \"Colour\" are"))
          << run.err;
      EXPECT_EQ("an earlier output\n", ReadFile(out)) << c.name;
      continue;
    }
    EXPECT_EQ(0, run.status) << c.name << "\n" << run.err;
    EXPECT_EQ(c.warning, run.err) << c.name << ": said once, even under --quiet";
    EXPECT_EQ(51u, CsvRows(ReadFile(out)).size()) << c.name;
  }
}

TEST(GroupCommandTest, LinesThatAreNotUtf8AndValuesOfTheWrongTypeAreReported) {
  ScratchFolder folder;
  const std::string good = Request("S1", {"E1"});
  std::string notUtf8 = good;
  notUtf8.replace(notUtf8.find("S1"), 2, "S\xFF");
  const std::string wrongTypes =
      R"({"Group":"APC","Spell":{"Id":"S3","Episodes":[{"Id":"1","Age":71,"SEX":"1","Diagnosis":"M161"},)"
      R"({"Id":"2","Age":72,"Procedure":["W371",5]}]}})";
  const std::string input = folder.Write("in.jsonl", good + "\n" + notUtf8 + "\n" + wrongTypes + "\n");
  const std::string summary = folder.Path("summary.json");
  CommandResult run = RunQuorvel({"group", "--summary-json", summary, input});
  ASSERT_EQ(0, run.status) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(3u, lines.size());
  for (const std::string& line : lines) {
    rapidjson::Document reply;
    reply.Parse<rapidjson::kParseValidateEncodingFlag>(line.c_str());
    EXPECT_FALSE(reply.HasParseError()) << "a strict reader takes every reply: " << line;
  }
  EXPECT_EQ(input + " line 2: not UTF-8: the byte 0xFF at byte offset 31 begins no UTF-8 character",
            InputError(Json(lines[1])));
  EXPECT_EQ("", InputError(Json(lines[2]))) << "values of the wrong type are grouped as the plug-in takes them";
  for (const char* said : {"values of the wrong type, passed over by the grouping: 4\n",
                           "         2  Age: a number where a text is expected (first at ",
                           "         1  Diagnosis: a text where a list is expected (first at ",
                           "         1  Procedure: a number in the list where texts are expected (first at "}) {
    EXPECT_NE(std::string::npos, run.err.find(said)) << said << "\n" << run.err;
  }
  EXPECT_NE(std::string::npos, run.err.find("(first at " + input + " line 3)")) << run.err;
  rapidjson::Document counts = Json(ReadFile(summary));
  ASSERT_TRUE(counts.IsObject()) << ReadFile(summary);
  EXPECT_EQ(4u, counts["WrongTypes"].GetUint64());
  EXPECT_EQ(3u, counts["WrongTypeValues"].Size());
  EXPECT_EQ(1u, counts["BadRecords"].GetUint64());
}

TEST(GroupCommandTest, SummaryWordsItsCountsAndTheJsonHoldsThemAll) {
  ScratchFolder folder;
  // An episode with nearly nothing in it: more kinds of error than the summary shows.
  const std::string bare = R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"1","Age":"40"}]}})";
  const std::string input = folder.Write("one.jsonl", bare + "\n");
  const std::string summary = folder.Path("summary.json");
  CommandResult run = RunQuorvel({"group", "--summary-json", summary, input});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("Summary: 1 record in ")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("  most frequent HRGs, per spell:\n")) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("per episode")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("  errors by field and message:\n")) << run.err;
  rapidjson::Document counts = Json(ReadFile(summary));
  ASSERT_TRUE(counts.IsObject()) << ReadFile(summary);
  const size_t kinds = counts["Errors"].Size();
  ASSERT_GT(kinds, 10u) << "the example must have more kinds than the summary shows";
  const std::string more = "    (" + std::to_string(kinds - 10) + " more " + (kinds == 11 ? "kind" : "kinds") + ")\n";
  EXPECT_NE(std::string::npos, run.err.find(more)) << more << run.err;
  EXPECT_EQ(1u, counts["Records"].GetUint64());
  // The method comes from the request (a reply does not name it), each error's first place from its line.
  ASSERT_TRUE(counts["Methods"].IsArray() && counts["Methods"].Size() == 1) << ReadFile(summary);
  EXPECT_EQ(std::string("APC"), counts["Methods"][0]["Method"].GetString());
  EXPECT_EQ(input + " line 1", std::string(counts["Errors"][0]["First"].GetString()));

  CommandResult perEpisode = RunQuorvel({"group", QUORVEL_SOURCE_DIR "/examples/nac.jsonl"});
  EXPECT_NE(std::string::npos, perEpisode.err.find("  most frequent HRGs, per episode:\n")) << perEpisode.err;
  EXPECT_NE(std::string::npos, perEpisode.err.find(" records in ")) << perEpisode.err;
}

TEST(GroupCommandTest, CsvColumnsAreTheSameWithAndWithoutGroup) {
  ScratchFolder folder;
  const std::string withColumn = folder.Write("with.csv", "Group,SpellId,Id,Age\nAPC,S1,1,71\n");
  const std::string without = folder.Write("without.csv", "SpellId,Id,Age\nS1,1,71\n");
  const std::string nac = folder.Write("nac.csv", "SpellId,Id,Age\nS1,1,71\n");
  auto header = [](const CommandResult& run) { return run.out.substr(0, run.out.find('\n')); };
  // The output's own columns; the input columns kept before them are the inputs'.
  CommandResult a = RunQuorvel({"group", "--quiet", "--input-columns", "none", withColumn});
  CommandResult b = RunQuorvel({"group", "--quiet", "--input-columns", "none", "--group", "APC", without});
  CommandResult c = RunQuorvel({"group", "--quiet", "--input-columns", "none", "--group", "NAC", nac});
  ASSERT_EQ(0, a.status) << a.err;
  ASSERT_EQ(0, b.status) << b.err;
  ASSERT_EQ(0, c.status) << c.err;
  EXPECT_EQ(header(a), header(b));
  EXPECT_EQ(header(a), header(c));
  EXPECT_NE(std::string::npos, header(a).find(",ALT_HRG,")) << "every method's outputs: " << header(a);
  EXPECT_EQ(a.out, b.out) << "the same rows too";
}

TEST(CommandTest, TheSameFailureGetsTheSameStatusInEverySubcommand) {
  ScratchFolder folder;
  const std::string input = folder.Write("in.jsonl", Request("S1", {"E1"}) + "\n");
  const std::string aFile = folder.Write("a-file", "x");
  const std::string plain = QUORVEL_SOURCE_DIR "/refdata/demo";
  const std::string demo = QUORVEL_BUILD_DIR "/refdata/demo";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // the start of standard error's first line that says it
  };
  const Case kCases[] = {
      // Usage: the parser's messages name the command.
      {{"group", "--threads", "abc", input}, 1, "quorvel group: --threads: 'abc' is not a number"},
      {{"group", "--threads", "0", input}, 1, "quorvel group: --threads: 0 is out of range"},
      {{"schema", "--no-such-option"}, 1, "quorvel schema: "},
      {{"serve", "--threads", "abc"}, 1, "quorvel serve: --threads: 'abc' is not a number"},
      {{"compare", "--threads", "abc", input}, 1, "quorvel compare: --threads: 'abc' is not a number"},
      {{"serve", "--port", "99999"}, 1, "quorvel serve: --port: 99999 is out of range: give a port, 0 to 65535"},
      {{"refdata", "check"}, 1, "quorvel refdata check: DIR is required"},
      {{"no-such-command"}, 1, "quorvel: 'no-such-command' is not a command"},
      // An output folder that cannot be made.
      {{"group", "--output", aFile + "/out.jsonl", input}, 1, "quorvel group: cannot write " + aFile + "/out.jsonl"},
      {{"refdata", "encrypt", plain, aFile + "/enc"}, 1, "quorvel refdata encrypt: cannot create the folder"},
      {{"refdata", "decrypt", demo, aFile + "/plain"}, 1, "quorvel refdata decrypt: cannot create the folder"},
      // A reference folder that is no folder.
      {{"group", "--refdata", folder.Path("none"), input}, 2, "quorvel group: reference data not prepared"},
      {{"schema", "--refdata", folder.Path("none")}, 2, "quorvel schema: reference data not prepared"},
      {{"serve", "--refdata", folder.Path("none"), "--port", "0"}, 2, "quorvel serve: reference data not prepared"},
      {{"compare", "--refdata", folder.Path("none"), input}, 2, "quorvel compare: reference data not prepared"},
      {{"refdata", "check", folder.Path("none")}, 2, "quorvel refdata check: "},
      // An input that cannot be read.
      {{"group", folder.Path("none.jsonl")}, 3, "quorvel group: cannot open "},
      {{"compare", folder.Path("none.jsonl")}, 3, "quorvel compare: cannot open "},
      {{"refdata", "encrypt", folder.Path("none"), folder.Path("enc")}, 3, "quorvel refdata encrypt: cannot read "},
  };
  for (const Case& c : kCases) {
    CommandResult run = RunQuorvel(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(c.status, run.status) << shown << "\n" << run.err;
    std::string err = run.err;
    if (err.find("demo reference data") != std::string::npos) err = err.substr(err.find('\n') + 1);
    EXPECT_EQ(0u, err.find(c.says)) << shown << "\n" << run.err;
  }
}

}  // namespace
}  // namespace quorvel
