// The command's CSV reader and writer: quoting, line breaks inside cells, line numbers of records,
// and a round trip of awkward texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/formats/csv_writer.h"
#include "host/intake/csv_reader.h"

namespace quorvel::host {
namespace {

// Every record as "line:cell|cell" (plus " !error" when there is one), one per line. cells: the
// count a record has (0: any), maxRecord: the longest record.
std::string Dump(const std::string& input, size_t cells = 0, size_t maxRecord = CsvReader::kNoLimit,
                 char delimiter = ',') {
  std::FILE* file = fmemopen(const_cast<char*>(input.data()), input.size(), "rb");
  if (input.empty()) file = std::tmpfile();
  CsvReader reader(file, {}, delimiter);
  reader.ExpectCells(cells);
  if (maxRecord != CsvReader::kNoLimit) reader.SetMaxRecord(maxRecord, "--max-line");
  CsvReader::Record record;
  std::string out;
  while (reader.Next(record)) {
    out += std::to_string(record.line) + ":";
    for (size_t i = 0; i < record.cells.size(); ++i) out += (i ? "|" : "") + record.cells[i];
    if (!record.error.empty()) out += " !" + record.error;
    out += "\n";
  }
  std::fclose(file);
  return out;
}

TEST(CsvReaderTest, Records) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case kCases[] = {
      {"plain rows", "a,b\nc,d\n", "1:a|b\n2:c|d\n"},
      {"no final line break", "a,b\nc,d", "1:a|b\n2:c|d\n"},
      {"CRLF", "a,b\r\nc,d\r\n", "1:a|b\n2:c|d\n"},
      {"empty cells", ",,\nx,,\n", "1:||\n2:x||\n"},
      {"quoted comma and quote", "\"x,y\",\"say \"\"hi\"\"\"\n", "1:x,y|say \"hi\"\n"},
      {"line break in a cell moves the next record's line", "\"two\nlines\",b\nnext\n", "1:two\nlines|b\n3:next\n"},
      {"CRLF inside quotes is kept", "\"a\r\nb\"\n", "1:a\r\nb\n"},
      {"blank lines are passed over but counted", "a\n\n\r\nb\n\n", "1:a\n4:b\n"},
      {"a quoted empty cell is a record", "\"\"\n", "1:\n"},
      {"byte-order mark skipped", "\xEF\xBB\xBFGroup,SpellId\n", "1:Group|SpellId\n"},
      {"stray quotes inside a cell are text", "ab\"c,\"d\"e\n", "1:ab\"c|de\n"},
      {"spaces are kept", " a , b \n", "1: a | b \n"},
      {"quote never closed", "x\n\"open,\nmore\n",
       "1:x\n2:open,\nmore\n !a quoted cell opened on line 2 is not closed\n"},
      {"empty input", "", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.expected, Dump(c.input)) << c.name;
}

TEST(CsvReaderTest, CellsAcrossBufferBoundaries) {
  // Cells long enough to straddle the reader's 64 KiB buffer, quoted and not.
  std::string big(70000, 'x');
  std::string quoted = "q\"\"" + std::string(65530, 'y') + ",\n";
  std::string input = "h1,h2\n" + big + ",\"" + quoted + "\"\nlast,row\n";
  EXPECT_EQ("1:h1|h2\n2:" + big + "|q\"" + std::string(65530, 'y') + ",\n\n4:last|row\n", Dump(input));
}

TEST(CsvReaderTest, ABrokenQuoteCostsOnlyItsOwnRow) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const std::string runaway = "1,\"2,3\n4,5,6\n7,8,9\n";
  const Case kCases[] = {
      {"a quote never closed: the rows after it are read", runaway,
       "1: !a quoted cell opened on line 1 is not closed\n2:4|5|6\n3:7|8|9\n"},
      {"closed by a later quote into a row of the wrong count", "1,\"2,3\n4,5,\"6\"\n7,8,9\n",
       "1: !a quoted cell opened on line 1 is not closed\n2:4|5|6\n3:7|8|9\n"},
      {"a line break in a quoted cell of a whole row is kept", "1,\"two\nlines\",3\n4,5,6\n",
       "1:1|two\nlines|3\n3:4|5|6\n"},
      {"a row of the wrong count on one line is not cut", "1,2\n4,5,6\n", "1:1|2\n2:4|5|6\n"},
      {"a broken quote after a resynchronisation", "1,\"2,3\n4,\"5,6\n7,8,9\n",
       "1: !a quoted cell opened on line 1 is not closed\n2: !a quoted cell opened on line 2 is not closed\n3:7|8|9\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.expected, Dump(c.input, 3)) << c.name;
  EXPECT_EQ("1:1|2,3\n4,5,6\n7,8,9\n !a quoted cell opened on line 1 is not closed\n", Dump(runaway))
      << "without a cell count the reader cannot tell, and keeps the text as before";

  // A runaway quote over more than the reader's buffer, and more than the record limit: the bytes
  // kept to resume from are bounded by the limit.
  std::string rows;
  for (int i = 0; i < 2000; ++i) rows += "a" + std::to_string(i) + "," + std::string(60, 'b') + ",c\n";
  const std::string dumped = Dump("x,\"y,z\n" + rows, 3, 16 << 10);
  EXPECT_EQ(0u, dumped.find("1: !a quoted cell opened on line 1 is not closed\n2:a0|")) << dumped.substr(0, 200);
  EXPECT_NE(std::string::npos, dumped.find("\n2001:a1999|" + std::string(60, 'b') + "|c\n"));
}

TEST(CsvReaderTest, RecordsLongerThanTheLimitAreBadAndNotHeld) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case kCases[] = {
      {"a long cell", "a,b\n" + std::string(5000, 'x') + ",b\nc,d\n",
       "1:a|b\n2: !the row is longer than 1 KiB, the most --max-line allows\n3:c|d\n"},
      {"a long quoted cell", "a,b\n\"" + std::string(5000, 'x') + "\",b\nc,d\n",
       "1:a|b\n2: !the row is longer than 1 KiB, the most --max-line allows\n3:c|d\n"},
      {"nothing but delimiters", std::string(5000, ',') + "\nc,d\n",
       "1: !the row is longer than 1 KiB, the most --max-line allows\n2:c|d\n"},
      {"a long runaway quote resumes after its first line", "a,\"b\n" + std::string(5000, 'x') + "\nc,d\n",
       "1: !a quoted cell opened on line 1 is not closed\n2: !the row is longer than 1 KiB, the most --max-line "
       "allows\n3:c|d\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.expected, Dump(c.input, 2, 1024)) << c.name;
}

TEST(CsvReaderTest, Delimiters) {
  EXPECT_EQ("1:a|b,c|\"d\"\n2:1||2\n", Dump("a;\"b,c\";\"\"\"d\"\"\"\n1;;2\n", 0, CsvReader::kNoLimit, ';'));
  EXPECT_EQ("1:a|b c\n", Dump("a\tb c\n", 0, CsvReader::kNoLimit, '\t'));
  struct Case {
    const char* header;
    char expected;
  };
  const Case kCases[] = {
      {"Group,SpellId,Id", ','}, {"Group;SpellId;Id", ';'}, {"Group\tSpellId\tId", '\t'},   {"Group|SpellId|Id", '|'},
      {"SpellId", ','},          {"\"A;B\",\"C;D\"", ','},  {"Spell,Id;Age;Sex;Diag", ';'}, {"A;B,C", ','},
      {"A;B\nC,D,E,F", ';'},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.expected, CsvReader::DetectDelimiter(c.header)) << c.header;
}

TEST(CsvWriterTest, RoundTripsAwkwardTexts) {
  const std::vector<std::vector<std::string>> rows = {
      {"plain", "", "with,comma"},
      {"quote \"inside\"", "line\nbreak", "cr\rhere"},
      {"", "", ""},
      {" spaced ", "trailing,", "\"\""},
  };
  std::string text;
  CsvWriter writer(text);
  for (const auto& row : rows) {
    for (const std::string& cell : row) writer.Cell(cell);
    writer.EndRow();
  }
  EXPECT_EQ(0u, text.find("plain,,\"with,comma\"\n")) << "only cells that need it are quoted";

  std::FILE* file = fmemopen(text.data(), text.size(), "rb");
  CsvReader reader(file);
  CsvReader::Record record;
  for (const auto& row : rows) {
    ASSERT_TRUE(reader.Next(record));
    EXPECT_EQ(row, record.cells);
    EXPECT_EQ("", record.error);
  }
  EXPECT_FALSE(reader.Next(record));
  std::fclose(file);
}

}  // namespace
}  // namespace quorvel::host
