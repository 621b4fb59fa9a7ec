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

// Every record as "line:cell|cell" (plus " !error" when there is one), one per line.
std::string Dump(const std::string& input) {
  std::FILE* file = fmemopen(const_cast<char*>(input.data()), input.size(), "rb");
  if (input.empty()) file = std::tmpfile();
  CsvReader reader(file);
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
