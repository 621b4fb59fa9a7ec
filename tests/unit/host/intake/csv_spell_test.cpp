// CSV grouping without the plug-in: how rows become spells, what request a spell becomes (list
// fields split by the schema's types) and how a reply becomes one output row per input row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "host/batch/input_set.h"
#include "host/formats/csv_output_columns.h"
#include "host/formats/csv_spell_worker.h"
#include "host/intake/column_map.h"
#include "host/intake/csv_spell_source.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {
namespace {

class CsvFile {
 public:
  explicit CsvFile(const std::string& text) {
    path_ = std::filesystem::temp_directory_path() /
            ("quorvel_csv_spell_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + ".csv");
    std::ofstream(path_) << text;
  }
  ~CsvFile() { std::filesystem::remove(path_); }
  std::string Path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// Each spell as "group/spellId@first-line+rows" or "!line problem", in batch order.
std::string DumpSpells(const std::string& csv, const std::string& group = "", size_t targetRows = 512,
                       const SchemaInfo* limits = nullptr) {
  CsvFile file(csv);
  InputSet inputs({file.Path()});
  IntakeOptions options;
  options.group = group;
  CsvSpellSource source(inputs, options, targetRows);
  if (limits) source.Bind(*limits);
  CsvBatch batch;
  std::string out;
  while (source.Fill(batch)) {
    out += "[";
    for (const CsvBatch::Spell& spell : batch.spells) {
      const CsvBatch::Row& first = batch.rows[spell.firstRow];
      if (!spell.problem.empty()) {
        out += " !" + std::to_string(first.line) + " " + spell.problem;
      } else {
        out += " " + spell.group + "/" + std::string(batch.Cell(first, batch.layout->spellId)) + "@" +
               std::to_string(first.line) + "+" + std::to_string(spell.rowCount);
      }
    }
    out += " ]";
  }
  for (const std::string& problem : source.Problems()) out += " problem: " + problem.substr(problem.find(':'));
  if (!source.Stopped().empty()) out += " stopped:" + source.Stopped().substr(source.Stopped().find(' '));
  return out;
}

TEST(CsvSpellSourceTest, RowsBecomeSpells) {
  struct Case {
    const char* name;
    std::string csv;
    std::string expected;
  };
  const Case kCases[] = {
      {"consecutive equal SpellIds make one spell", "Group,SpellId,Id\nAPC,S1,E1\nAPC,S1,E2\nAPC,S2,E1\n",
       "[ APC/S1@2+2 APC/S2@4+1 ]"},
      {"a SpellId that comes back after another spell stops the run", "Group,SpellId\nAPC,S1\nAPC,S2\nAPC,S1\nAPC,S3\n",
       "[ APC/S1@2+1 APC/S2@3+1 ] stopped: line 4: the spell \"S1\" comes back after other spells (its rows began on "
       "line 2): a spell's rows must lie together; give --sort to put the rows of each spell together"},
      {"the same SpellId of another method is another spell", "Group,SpellId\nAPC,S1\nNAC,S1\nAPC,S2\n",
       "[ APC/S1@2+1 NAC/S1@3+1 APC/S2@4+1 ]"},
      {"a change of method ends the spell", "Group,SpellId\nAPC,S1\nNAC,S1\n", "[ APC/S1@2+1 NAC/S1@3+1 ]"},
      {"a short row is its own bad record and ends the spell", "SpellId,Group,Id\nS1,APC,E1\nS1,APC\nS1,APC,E3\n",
       "[ APC/S1@2+1 !3 the row has 2 cells where the header has 3 APC/S1@4+1 ]"},
      {"a long row, an empty SpellId and an empty Group are bad", "Group,SpellId\nAPC,S1,extra\nAPC,\n,S2\nAPC,S3\n",
       "[ !2 the row has 3 cells where the header has 2 !3 the row has no SpellId !4 the row has no Group "
       "APC/S3@5+1 ]"},
      {"an unclosed quote is reported where it starts and costs only its row",
       "Group,SpellId\nAPC,S1\nAPC,\"S2\nAPC,S3\n",
       "[ APC/S1@2+1 !3 a quoted cell opened on line 3 is not closed APC/S3@4+1 ]"},
      {"line numbers count line breaks inside cells", "Group,SpellId,Note\nAPC,S1,\"a\nb\"\nAPC,S2,c\n",
       "[ APC/S1@2+1 APC/S2@4+1 ]"},
      {"no SpellId column", "Group,Id\nAPC,E1\n", " problem: : the header row has no \"SpellId\" column"},
      {"no Group column and no --group", "SpellId\nS1\n",
       " problem: : the header row has no \"Group\" column; name the grouping method with --group"},
      {"an empty file has nothing to group", "", ""},
      {"a column named twice", "Group,SpellId,Id,Id\nAPC,S1,E1,E2\n",
       " problem: : the header row names the column \"Id\" twice (columns 3 and 4)"},
      {"a column named three times", "Group,SpellId,A,B,A,A,B\n",
       " problem: : the header row names the column \"A\" 3 times (columns 3, 5 and 6); the header row names the "
       "column \"B\" twice (columns 4 and 7)"},
      {"JSON lines are no CSV", "\n{\"Group\":\"APC\",\"Spell\":{}}\n",
       " problem: : the first line starts with '{': JSON lines, not CSV? (give --format jsonl)"},
      {"a header row after blank lines, with a line break in a quoted name",
       "\n\r\nGroup,\"Spell\nId\",SpellId\nAPC,x,S1\n", "[ APC/S1@5+1 ]"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.expected, DumpSpells(c.csv)) << c.name;

  EXPECT_EQ("[ NAC/S1@2+2 ]", DumpSpells("SpellId,Id\nS1,E1\nS1,E2\n", "NAC")) << "--group names the method";
  EXPECT_EQ("[ NAC/S1@2+1 ]", DumpSpells("Group,SpellId\nAPC,S1\n", "NAC")) << "--group wins over a Group column";
}

constexpr const char* kLimitSchema = R"({"SpellEpisode":{"Modes":[
  {"Name":"APC","MaxEpisodes":3,"InputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Age","Type":"string"}]},
  {"Name":"NAC","MaxEpisodes":1,"InputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Invest","Type":"stringarray"}]}]}})";

TEST(CsvSpellSourceTest, SpellsHoldAtMostTheirMethodsEpisodes) {
  SchemaInfo schema;
  std::string error;
  ASSERT_TRUE(schema.Parse(kLimitSchema, error)) << error;
  std::string five = "Group,SpellId\n";
  for (int r = 0; r < 5; ++r) five += "APC,S1\n";
  struct Case {
    const char* name;
    std::string csv;
    size_t targetRows;
    std::string expected;
  };
  const Case kCases[] = {
      {"rows beyond the limit are bad, each", five + "APC,S2\n", 512,
       "[ APC/S1@2+3 !5 spell exceeds 3 episodes !6 spell exceeds 3 episodes APC/S2@7+1 ]"},
      {"the limit holds across batches", five + "APC,S2\n", 2,
       "[ APC/S1@2+3 ][ !5 spell exceeds 3 episodes !6 spell exceeds 3 episodes ][ APC/S2@7+1 ]"},
      {"each method its own limit", "Group,SpellId\nNAC,S1\nNAC,S1\nAPC,S1\nAPC,S1\n", 512,
       "[ NAC/S1@2+1 !3 spell exceeds 1 episode APC/S1@4+2 ]"},
      {"a method the schema lacks is held to the largest", "Group,SpellId\nXYZ,S\nXYZ,S\nXYZ,S\nXYZ,S\n", 512,
       "[ XYZ/S@2+3 !5 spell exceeds 3 episodes ]"},
      {"a bad row ends the run: the same SpellId after it starts a spell",
       "Group,SpellId,Id\nAPC,S1,1\nAPC,S1,2\nAPC,S1,3\nAPC,S1\nAPC,S1,5\n", 512,
       "[ APC/S1@2+3 !5 the row has 2 cells where the header has 3 APC/S1@6+1 ]"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.expected, DumpSpells(c.csv, "", c.targetRows, &schema)) << c.name;
}

TEST(CsvSpellSourceTest, ColumnsThatAreNoInputFieldOfTheMethod) {
  SchemaInfo schema;
  std::string error;
  ASSERT_TRUE(schema.Parse(kLimitSchema, error)) << error;
  CsvFile file("Group,SpellId,Id,Age,Invest,Colour\nAPC,S1,1,40,,blue\n");
  struct Case {
    std::string group;
    std::string expected;
  };
  const Case kCases[] = {
      {"",
       file.Path() + ": the column \"Colour\" is no input field of any grouping method: it is not used for grouping"},
      {"APC", file.Path() + ": the columns \"Invest\", \"Colour\" are no input field of APC: they are not used for "
                            "grouping"},
  };
  for (const Case& c : kCases) {
    InputSet inputs({file.Path()});
    IntakeOptions options;
    options.group = c.group;
    CsvSpellSource source(inputs, options);
    std::vector<std::string> problems;
    ASSERT_TRUE(source.ReadHeaders(problems));
    source.Bind(schema);
    EXPECT_EQ(std::vector<std::string>{c.expected}, source.UnsentColumns(schema)) << c.group;
  }
}

// Each spell of a sorted source as "SpellId:line,line" (a bad row as "!line"): the bad rows in batch
// order, then the spells in the order of their names (their own order is the sort's).
std::string DumpSorted(const std::string& csv, uint64_t memory, size_t targetRows = 512) {
  CsvFile file(csv);
  InputSet inputs({file.Path()});
  IntakeOptions options;
  options.group = "APC";
  options.sort = true;
  options.sortMemory = memory;
  options.spillFolder = std::filesystem::temp_directory_path().string();
  CsvSpellSource source(inputs, options, targetRows);
  CsvBatch batch;
  std::string out;
  std::vector<std::string> spells;
  while (source.Fill(batch)) {
    for (const CsvBatch::Spell& spell : batch.spells) {
      const CsvBatch::Row& first = batch.rows[spell.firstRow];
      if (!spell.problem.empty()) {
        out += "!" + std::to_string(first.line) + " ";
        continue;
      }
      std::string text = std::string(batch.Cell(first, batch.layout->spellId)) + ":";
      for (size_t r = spell.firstRow; r < spell.firstRow + spell.rowCount; ++r) {
        text += (r == spell.firstRow ? "" : ",") + std::to_string(batch.rows[r].line);
      }
      spells.push_back(text + " ");
    }
  }
  std::sort(spells.begin(), spells.end());
  for (const std::string& spell : spells) out += spell;
  return out + (source.Stopped().empty() ? "" : "stopped");
}

TEST(CsvSpellSourceTest, SortingPutsEachSpellTogetherInEpisodeOrder) {
  EXPECT_EQ("!5 !7 S1:6,2,4,9 S2:3 S3:8 ",
            DumpSorted("SpellId,Id\nS1,2\nS2,1\nS1,10\n,1\nS1,1\nS3\nS3,1\nS1,A\n", uint64_t{1} << 20))
      << "bad rows first; the episode order a number where it is one, else its text after the numbers";

  // Ten thousand rows of a thousand spells, shuffled: the same spells in memory and spilled.
  std::string csv = "SpellId,Id,Note\n";
  std::vector<std::string> rows;
  for (int spell = 0; spell < 1000; ++spell) {
    for (int episode = 1; episode <= 10; ++episode) {
      rows.push_back("S" + std::to_string(spell) + "," + std::to_string(episode) + "," + std::string(40, 'n') + "\n");
    }
  }
  std::mt19937 random(3);
  std::shuffle(rows.begin(), rows.end(), random);
  for (const std::string& row : rows) csv += row;
  const std::string inMemory = DumpSorted(csv, uint64_t{64} << 20, 64);
  EXPECT_EQ(1000u, static_cast<size_t>(std::count(inMemory.begin(), inMemory.end(), ':')));
  EXPECT_EQ(inMemory, DumpSorted(csv, 64 << 10, 64)) << "spilled to temporary runs";
}

TEST(CsvSpellSourceTest, ASpellThatComesBackFarLaterStopsTheRunAtTheInputsEnd) {
  std::string csv = "SpellId\n";
  for (int spell = 0; spell < 40000; ++spell) csv += "S" + std::to_string(spell) + "\n";
  csv += "S7\nS40000\n";
  const std::string dumped = DumpSpells(csv, "APC", 100000);
  EXPECT_EQ(
      " stopped: line 40002: this row's spell comes back after other spells (its rows began on line 9): a "
      "spell's rows must lie together; give --sort to put the rows of each spell together",
      dumped.substr(dumped.find(" stopped:")));
}

TEST(CsvSpellSourceTest, BatchesEndBetweenSpells) {
  std::string csv = "Group,SpellId\n";
  for (const char* id : {"A", "A", "A", "B", "C", "C"}) csv += std::string("APC,") + id + "\n";
  EXPECT_EQ("[ APC/A@2+3 ][ APC/B@5+1 APC/C@6+2 ]", DumpSpells(csv, "", 2));
}

// A stand-in for CS_Process: keeps the request and answers with kReply.
std::string gRequest;
const char* gReply = "";
uint32_t FakeProcess(int32_t, const char* request, char* reply, uint64_t capacity) {
  gRequest = request;
  size_t length = std::strlen(gReply);
  std::memcpy(reply, gReply, std::min<uint64_t>(length, capacity));
  return static_cast<uint32_t>(length);
}

constexpr const char* kSchema = R"({"SchemaHeader":{},"SpellEpisode":{"Modes":[
  {"Name":"APC","InputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Age","Type":"string"},
     {"Name":"Diagnosis","Type":"stringarray"}],
   "OutputSpellFields":[{"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"},
     {"Name":"HRG","Type":"string"},{"Name":"BP","Type":"stringarray"}],
   "OutputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"},
     {"Name":"HRG","Type":"string"}]},
  {"Name":"NAC","InputEpisodeFields":[],"OutputSpellFields":[],
   "OutputEpisodeFields":[{"Name":"HRG","Type":"string"},{"Name":"ALT_HRG","Type":"string"}]}]}})";

TEST(CsvSpellWorkerTest, SpellToRequestAndReplyToRows) {
  SchemaInfo schema;
  std::string error;
  ASSERT_TRUE(schema.Parse(kSchema, error)) << error;
  CsvOutputColumns columns(schema);
  EXPECT_EQ("SpellId,Id,Group,SpellSuccess,Spell.HRG,Spell.BP,Success,HRG,ALT_HRG,Errors\n", columns.Header())
      << "every method's outputs, each once";

  CsvFile file(
      "Group,SpellId,Id,Age,Diagnosis,Note\n"
      "APC,S1,E1,45,I210;E119;,\"a, b\"\n"
      "APC,S1,E2,,,\n");
  InputSet inputs({file.Path()});
  CsvSpellSource source(inputs, IntakeOptions());
  std::vector<std::string> problems;
  ASSERT_TRUE(source.ReadHeaders(problems));
  source.Bind(schema);
  columns.Keep(source.KeptColumns());
  EXPECT_EQ(
      "Input.Group,Input.SpellId,Input.Id,Age,Diagnosis,Note,SpellId,Id,Group,SpellSuccess,Spell.HRG,Spell.BP,Success,"
      "HRG,ALT_HRG,Errors\n",
      columns.Header())
      << "the input's columns first, those named like the output's own under Input.";
  CsvBatch batch;
  ASSERT_TRUE(source.Fill(batch));
  gReply = R"({"Success":false,"Errors":[{"Field":"Age","Message":"is blank","Value":"","Index":""}],)"
           R"("Id":"S1","HRG":"UZ01Z","BP":["X1","X2"],"Episodes":[{"Id":"E1","Success":true,"HRG":"AA01A"},)"
           R"({"Id":"E2","Success":false,"Errors":[{"Field":"Diagnosis","Message":"is invalid","Value":"Q,1",)"
           R"("Index":"0"},{"Field":"PLUGIN","Message":"x \"y\"","Value":"","Index":""}]}]})";
  CsvSpellWorker worker(&FakeProcess, inputs, columns);
  worker.Process(batch);

  EXPECT_EQ(R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[)"
            R"({"Id":"E1","Age":"45","Diagnosis":["I210","E119",""]},{"Id":"E2"}]}})",
            gRequest)
      << "list fields split at ';' by the schema's types, empty cells not sent, SpellId and Group not episode "
         "fields, a column that is no input field not sent";
  EXPECT_EQ(
      "APC,S1,E1,45,I210;E119;,\"a, b\",S1,E1,APC,false,UZ01Z,X1;X2,true,AA01A,,Age: is blank\n"
      "APC,S1,E2,,,,S1,E2,APC,false,UZ01Z,X1;X2,false,,,\"Age: is blank | Diagnosis: is invalid (Q,1) | PLUGIN: x "
      "\"\"y\"\"\"\n",
      batch.output);
  EXPECT_EQ(1u, worker.Summary().InvalidSpells());
}

constexpr const char* kMappedSchema = R"({"SpellEpisode":{"Modes":[
  {"Name":"APC","MaxEpisodes":87,"InputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Age","Type":"string"},
     {"Name":"Diagnosis","Type":"stringarray"},{"Name":"DISDATE","Type":"string"}],
   "OutputSpellFields":[{"Name":"HRG","Type":"string"}],
   "OutputEpisodeFields":[{"Name":"HRG","Type":"string"},{"Name":"PBC","Type":"string"}]}]}})";

TEST(CsvSpellWorkerTest, AMappedExtractBecomesTheRequestsOfItsFields) {
  SchemaInfo schema;
  std::string error;
  ASSERT_TRUE(schema.Parse(kMappedSchema, error)) << error;
  auto map = std::make_shared<ColumnMap>();
  ASSERT_TRUE(
      map->Parse("group = \"APC\"\n[fields]\nSpellId = \"PROVSPNO\"\nId = \"EPIORDER\"\nAge = \"STARTAGE\"\n"
                 "Diagnosis = \"DIAG_*\"\nDISDATE = \"DISCHARGED\"\n[dates]\nDISDATE = \"DD/MM/YYYY\"\n",
                 "map.toml", error))
      << error;
  CsvFile file(
      "PROVSPNO,EPIORDER,STARTAGE,Age,DIAG_02,DIAG_01,DIAG_10,DISCHARGED,PBC,WARD\n"
      "P1,1,71,7,E119,I10,,01/04/2021,PBC99,W1\n"
      "P1,2,71,7,,,J189;J449,,PBC99,W2\n"
      "P2,1,40,,,M161,,2021-04-01,,W3\n");
  InputSet inputs({file.Path()});
  IntakeOptions options;
  options.map = map;
  CsvSpellSource source(inputs, options);
  std::vector<std::string> problems;
  ASSERT_TRUE(source.ReadHeaders(problems));
  source.Bind(schema);
  EXPECT_EQ((std::vector<std::string>{
                file.Path() + ": the column \"WARD\" is no input field of APC: it is not used for grouping",
                file.Path() + ": the column \"PBC\" is an output field, not an input field of APC: it is kept in the "
                              "output, not sent",
                file.Path() + ": the column \"Age\" is not sent: the column map gives Age from \"STARTAGE\"",
            }),
            source.UnsentColumns(schema));

  CsvOutputColumns columns(schema);
  columns.Keep(source.KeptColumns());
  CsvBatch batch;
  ASSERT_TRUE(source.Fill(batch));
  ASSERT_EQ(2u, batch.spells.size());
  EXPECT_EQ(
      "the cell in column 8 (\"DISCHARGED\") holds \"2021-04-01\", which is no date of the form DD/MM/YYYY that the "
      "column map gives for DISDATE",
      batch.spells[1].problem);
  gReply = R"({"Success":true,"HRG":"AA01A","Episodes":[{"Success":true,"HRG":"AA01A"},{"Success":true}]})";
  CsvSpellWorker worker(&FakeProcess, inputs, columns);
  worker.Process(batch);
  EXPECT_EQ(R"({"Group":"APC","Spell":{"Id":"P1","Episodes":[)"
            R"({"Id":"1","Age":"71","Diagnosis":["I10","E119"],"DISDATE":"20210401"},)"
            R"({"Id":"2","Age":"71","Diagnosis":["J189","J449"]}]}})",
            gRequest)
      << "wide columns in the order of their numbers, empty ones sending nothing; the date as YYYYMMDD; an output "
         "field and a column the map replaces not sent";
  EXPECT_EQ(3u, batch.rowEnds.size());
  EXPECT_EQ(0u, batch.output.find("P1,1,71,7,E119,I10,,01/04/2021,PBC99,W1,P1,1,APC,true,AA01A,true,AA01A,,\n"))
      << batch.output;
}

}  // namespace
}  // namespace quorvel::host
