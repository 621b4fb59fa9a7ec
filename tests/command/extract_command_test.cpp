// Extracts as hospitals pull them, through the built command: column maps that are wrong and what
// they say, files that are no CSV, delimiters, broken quotes and overlong lines that cost only
// their own record, columns named like output fields, and the same options on explain and compare.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command/command_runner.h"
#include "host/intake/csv_reader.h"

namespace quorvel {
namespace {

using testing::CommandResult;
using testing::Lines;
using testing::ReadFile;
using testing::RunQuorvel;
using testing::ScratchFolder;

const std::string kExample = QUORVEL_SOURCE_DIR "/examples/apc_episodes.csv";

std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  host::CsvReader reader(file);
  host::CsvReader::Record record;
  std::vector<std::vector<std::string>> rows;
  while (reader.Next(record)) rows.push_back(record.cells);
  std::fclose(file);
  return rows;
}

// The cells of one named column, header row left out.
std::vector<std::string> Column(const std::string& csv, const std::string& name) {
  std::vector<std::vector<std::string>> rows = CsvRows(csv);
  std::vector<std::string> cells;
  if (rows.empty()) return cells;
  size_t at = 0;
  while (at < rows[0].size() && rows[0][at] != name) ++at;
  for (size_t r = 1; r < rows.size(); ++r) cells.push_back(at < rows[r].size() ? rows[r][at] : "<none>");
  return cells;
}

// A zip archive's first local header naming member, and nothing of the member itself.
std::string ZipStart(const std::string& member) {
  std::string bytes = "PK\x03\x04" + std::string(22, '\0');
  bytes.push_back(static_cast<char>(member.size() & 0xFF));
  bytes.push_back(static_cast<char>(member.size() >> 8));
  bytes += std::string(2, '\0') + member + std::string(64, '\x01');
  return bytes;
}

TEST(ExtractCommandTest, BadMapsSayWhatAndWhereAndWriteNothing) {
  ScratchFolder folder;
  const std::string extract =
      folder.Write("extract.csv", "PROVSPNO,EPIORDER,STARTAGE,DIAG_01,DIAG_02\nP1,1,71,M161,\nP2,1,40,J189,E119\n");
  const std::string jsonl = folder.Write("requests.jsonl", "{}\n");
  struct Case {
    const char* name;
    std::string map;  // its text; empty: no map file is written
    std::vector<std::string> args;
    int status;
    std::string message;  // on standard error, after "quorvel group: "
  };
  const std::string mapPath = folder.Path("map.toml");
  const Case kCases[] = {
      {"no such map",
       "",
       {"--map", folder.Path("none.toml"), extract},
       1,
       "cannot read the column map " + folder.Path("none.toml") + ": No such file or directory"},
      {"not TOML", "group = \"APC\n", {"--map", mapPath, extract}, 1, mapPath + " line 1: not TOML: "},
      {"a field no method has",
       "group = \"APC\"\n[fields]\nSpellId = \"PROVSPNO\"\nDiagnoses = \"DIAG_*\"\n",
       {"--map", mapPath, extract},
       1,
       mapPath + " line 4: [fields] Diagnoses is no input field of any grouping method"},
      {"a method the plug-in lacks",
       "group = \"ABC\"\n[fields]\nSpellId = \"PROVSPNO\"\n",
       {"--map", mapPath, extract},
       1,
       mapPath + " line 1: group \"ABC\" is not a grouping method of this plug-in (it has APC, NAC, EM, ACC, NCC, "
                 "PCC, NRD)"},
      {"a mapped column missing: the header is refused",
       "group = \"APC\"\n[fields]\nSpellId = \"PROVSPNO\"\nAge = \"AGE_ON_ADMISSION\"\n",
       {"--map", mapPath, extract},
       3,
       extract + ": the header row has no column \"AGE_ON_ADMISSION\", which the column map (" + mapPath +
           " line 4) gives for Age"},
      {"a map for JSON lines",
       "group = \"APC\"\n",
       {"--map", mapPath, jsonl},
       1,
       "--map is for CSV input; a JSON-lines request names its fields itself"},
      {"sorting JSON lines",
       "",
       {"--sort", jsonl},
       1,
       "--sort is for CSV input; a JSON-lines request names its fields itself"},
  };
  for (const Case& c : kCases) {
    if (!c.map.empty()) folder.Write("map.toml", c.map);
    const std::string out = folder.Write("out.csv", "an earlier output\n");
    std::vector<std::string> args = {"group", "--quiet", "--output", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CommandResult run = RunQuorvel(args);
    EXPECT_EQ(c.status, run.status) << c.name << "\n" << run.err;
    EXPECT_EQ(0u, run.err.find("quorvel group: " + c.message)) << c.name << "\n" << run.err;
    EXPECT_EQ("an earlier output\n", ReadFile(out)) << c.name;
  }
}

TEST(ExtractCommandTest, FilesThatAreNoCsvAreRefusedWithWhatTheyAreAndWhatToDo) {
  ScratchFolder folder;
  const std::string gzip = folder.Path("episodes.csv.gz");
  ASSERT_EQ(0, std::system(("gzip -c " + kExample + " > " + gzip).c_str()));
  const std::string workbook = folder.Write("episodes.xlsx", ZipStart("[Content_Types].xml"));
  const std::string archive = folder.Write("episodes.zip", ZipStart("episodes.csv"));
  const std::string old =
      folder.Write("episodes.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
  struct Case {
    std::string input;
    std::string message;  // after "quorvel group: INPUT: "
  };
  const Case kCases[] = {
      {gzip, "this is a gzip-compressed file, not CSV or JSON lines: give its text on standard input, as in zcat " +
                 gzip + " | quorvel group -"},
      {workbook,
       "this is a spreadsheet workbook (.xlsx), not CSV: save the sheet as CSV (UTF-8) in the spreadsheet "
       "program and give that file"},
      {archive, "this is a zip archive, not CSV or JSON lines: take the file out of it first, as in unzip -p " +
                    archive + " FILE | quorvel group -"},
      {old,
       "this is a spreadsheet workbook in the old binary form (.xls), not CSV: save the sheet as CSV (UTF-8) in "
       "the spreadsheet program and give that file"},
  };
  for (const Case& c : kCases) {
    // Read as JSON lines (no extension says CSV) and as CSV: the same refusal.
    for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"--format", "csv"}}) {
      std::vector<std::string> args = {"group", "--quiet"};
      args.insert(args.end(), format.begin(), format.end());
      args.push_back(c.input);
      CommandResult run = RunQuorvel(args);
      EXPECT_EQ(3, run.status) << c.input << "\n" << run.err;
      EXPECT_EQ("quorvel group: " + c.input + ": " + c.message + "\n", run.err) << c.input;
      EXPECT_EQ("", run.out);
    }
  }
}

TEST(ExtractCommandTest, TheDelimiterIsFoundAndSaidOrGiven) {
  ScratchFolder folder;
  const std::string csv = ReadFile(kExample);
  std::string pipes = csv;
  std::string tabs = csv;
  for (char& c : pipes) c = c == ',' ? '|' : c;
  for (char& c : tabs) c = c == ',' ? '\t' : c;
  const std::string expected = RunQuorvel({"group", "--quiet", "--input-columns", "none", kExample}).out;
  ASSERT_FALSE(expected.empty());

  CommandResult found = RunQuorvel({"group", "--input-columns", "none", folder.Write("pipes.csv", pipes)});
  EXPECT_EQ(0, found.status) << found.err;
  EXPECT_EQ(expected, found.out);
  EXPECT_NE(std::string::npos,
            found.err.find("quorvel group: " + folder.Path("pipes.csv") +
                           ": the cells are separated by '|' (found in the header row; --delimiter chooses another)\n"))
      << found.err;
  CommandResult given =
      RunQuorvel({"group", "--input-columns", "none", "--delimiter", "tab", folder.Write("tabs.csv", tabs)});
  EXPECT_EQ(expected, given.out);
  EXPECT_EQ(std::string::npos, given.err.find("separated")) << "a delimiter given is not said";
  CommandResult wrong = RunQuorvel({"group", "--quiet", "--delimiter", ";", kExample});
  EXPECT_EQ(3, wrong.status) << "read with the wrong delimiter, the header has no SpellId column";
  EXPECT_NE(std::string::npos, wrong.err.find("the header row has no \"SpellId\" column")) << wrong.err;
}

TEST(ExtractCommandTest, AnUnclosedQuoteCostsOnlyItsOwnRow) {
  ScratchFolder folder;
  std::string csv = "Group,SpellId,Id,Age,Diagnosis\nAPC,S0,1,40,I10\nAPC,S1,1,\"40,I10\n";
  for (int i = 2; i < 5001; ++i) csv += "APC,S" + std::to_string(i) + ",1,40,I10\n";
  CommandResult run = RunQuorvel({"group", "--input-columns", "none", folder.Write("broken.csv", csv)});
  EXPECT_EQ(0, run.status) << run.err;
  const std::vector<std::string> errors = Column(run.out, "Errors");
  ASSERT_EQ(5001u, errors.size()) << "one output row per input row";
  EXPECT_EQ("Input: a quoted cell opened on line 3 is not closed (" + folder.Path("broken.csv") + " line 3)",
            errors[1]);
  EXPECT_EQ("S5000", Column(run.out, "SpellId").back());
  EXPECT_NE(std::string::npos, run.err.find("bad records: 1")) << run.err;
}

TEST(ExtractCommandTest, ALineOrRowOverTheLimitIsABadRecordOfItsOwn) {
  ScratchFolder folder;
  const std::string request = R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"1","Age":"40"}]}})";
  const std::string jsonl =
      folder.Write("long.jsonl", request + "\n{\"Group\":\"" + std::string(200000, 'x') + "\"}\n" + request + "\n");
  CommandResult lines = RunQuorvel({"group", "--quiet", "--max-line", "64K", jsonl});
  EXPECT_EQ(0, lines.status) << lines.err;
  const std::vector<std::string> replies = Lines(lines.out);
  ASSERT_EQ(3u, replies.size());
  EXPECT_NE(std::string::npos,
            replies[1].find(R"("Message":"the line is longer than 64 KiB, the most --max-line allows","Value":")" +
                            jsonl + " line 2\""))
      << replies[1];
  EXPECT_EQ(replies[0], replies[2]);

  const std::string csv = folder.Write(
      "long.csv", "Group,SpellId,Id,Note\nAPC,S1,1,a\nAPC,S2,1," + std::string(200000, 'x') + "\nAPC,S3,1,c\n");
  CommandResult rows = RunQuorvel({"group", "--quiet", "--max-line", "64K", csv});
  EXPECT_EQ(0, rows.status) << rows.err;
  const std::vector<std::string> errors = Column(rows.out, "Errors");
  ASSERT_EQ(3u, errors.size());
  EXPECT_EQ("Input: the row is longer than 64 KiB, the most --max-line allows (" + csv + " line 3)", errors[1]);
  EXPECT_FALSE(errors[0].starts_with("Input:") || errors[2].starts_with("Input:")) << errors[0] << errors[2];
  EXPECT_EQ((std::vector<std::string>{"a", "", "c"}), Column(rows.out, "Note")) << "kept, but not the long cell";

  CommandResult refused = RunQuorvel({"group", "--quiet", "--max-line", "12", csv});
  EXPECT_EQ(1, refused.status);
  EXPECT_NE(std::string::npos, refused.err.find("12 is out of range: give the longest line, 1 KiB to 1 GiB"))
      << refused.err;
}

TEST(ExtractCommandTest, ColumnsNamedLikeOutputFieldsAreKeptNotSent) {
  ScratchFolder folder;
  const std::string plain = folder.Write("plain.csv", "Group,SpellId,Id,Age,Diagnosis\nAPC,S1,1,71,M161\n");
  const std::string extra = folder.Write(
      "extra.csv",
      "Group,SpellId,Id,Age,Diagnosis,PBC,DGVP,UnbundledHRG,SSC,Flag\nAPC,S1,1,71,M161,PBC99X,Z999,XX99Z,99Z,F\n");
  CommandResult a = RunQuorvel({"group", "--input-columns", "none", plain});
  CommandResult b = RunQuorvel({"group", "--input-columns", "none", extra});
  ASSERT_EQ(0, b.status) << b.err;
  EXPECT_EQ(a.out, b.out) << "what the extract said of the outputs did not become them";
  EXPECT_NE(std::string::npos,
            b.err.find("quorvel group: warning: " + extra +
                       ": the columns \"PBC\", \"DGVP\", \"UnbundledHRG\", \"SSC\", \"Flag\" are output fields, not "
                       "input fields of any grouping method: they are not sent (--strict refuses such columns)"))
      << b.err;
  CommandResult kept = RunQuorvel({"group", extra});
  EXPECT_EQ((std::vector<std::string>{"PBC99X"}), Column(kept.out, "Input.PBC")) << "kept, under a name of its own";
  EXPECT_NE(std::string::npos, kept.err.find("they are kept in the output, not sent")) << kept.err;
}

TEST(ExtractCommandTest, ExplainAndCompareReadExtractsAsGroupDoes) {
  ScratchFolder folder;
  const std::string extract = folder.Write("extract.csv",
                                           "PROVSPNO;EPIORDER;STARTAGE;DIAG_01;DIAG_02;OPER_01\n"
                                           "P1;2;67;I210;I10X;K401\n"
                                           "P2;1;71;M161;;W371\n"
                                           "P1;1;67;R074;;\n");
  const std::string map = folder.Write("map.toml",
                                       "group = \"APC\"\n[fields]\nSpellId = \"PROVSPNO\"\nId = \"EPIORDER\"\n"
                                       "Age = \"STARTAGE\"\nDiagnosis = \"DIAG_*\"\nProcedure = [\"OPER_01\"]\n");
  CommandResult unsorted = RunQuorvel({"explain", "--quiet", "--map", map, extract});
  EXPECT_EQ(3, unsorted.status);
  EXPECT_NE(std::string::npos, unsorted.err.find(extract + " line 4: the spell \"P1\" comes back after other spells"))
      << unsorted.err;
  CommandResult explained = RunQuorvel({"explain", "--quiet", "--map", map, "--sort", "--json", extract});
  EXPECT_EQ(0, explained.status) << explained.err;
  const std::vector<std::string> spells = Lines(explained.out);
  ASSERT_EQ(2u, spells.size()) << "two spells";
  const std::string& p1 = spells[0].find(R"("Id":"P1")") != std::string::npos ? spells[0] : spells[1];
  EXPECT_NE(std::string::npos, p1.find(R"("Episodes":[{"Id":"1")")) << "in episode order: " << p1.substr(0, 300);
  EXPECT_NE(std::string::npos, p1.find(R"("EpiCount":"2")")) << "the rows of P1 together";
  CommandResult compared = RunQuorvel({"compare", "--quiet", "--map", map, "--sort", "--delimiter", ";", extract});
  EXPECT_EQ(0, compared.status) << compared.err;
}

TEST(ExtractCommandTest, ASuggestedMapGroupsTheExampleExtractAsItsOwnMapDoes) {
  ScratchFolder folder;
  const std::string extract = QUORVEL_SOURCE_DIR "/examples/apc_extract.csv";
  CommandResult suggested = RunQuorvel({"map", "--suggest", extract});
  ASSERT_EQ(0, suggested.status) << suggested.err;
  EXPECT_NE(std::string::npos, suggested.out.find("Diagnosis = \"DIAG_*\"")) << suggested.out;
  const std::string map = folder.Write("suggested.map.toml", suggested.out);
  CommandResult own =
      RunQuorvel({"group", "--quiet", "--map", QUORVEL_SOURCE_DIR "/examples/apc_extract.map.toml", "--sort", extract});
  CommandResult withSuggested = RunQuorvel({"group", "--quiet", "--map", map, "--sort", extract});
  ASSERT_EQ(0, withSuggested.status) << withSuggested.err;
  EXPECT_EQ(own.out, withSuggested.out);

  CommandResult missing = RunQuorvel({"map", "--suggest", folder.Path("none.csv")});
  EXPECT_EQ(3, missing.status);
  EXPECT_EQ("quorvel map: cannot open " + folder.Path("none.csv") + ": No such file or directory\n", missing.err);
  CommandResult none = RunQuorvel({"map"});
  EXPECT_EQ(1, none.status) << "--suggest is required";
}

}  // namespace
}  // namespace quorvel
