#include "refdata/encrypted_csv_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/default_key.h"
#include "refdata/encrypted_csv_writer.h"
#include "refdata/plaintext_files.h"
#include "refdata/plaintext_rows.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

constexpr const char* kKey = kDefaultReferenceKey;

// Every row the reader yields, as [field|field] lines, then "end" once ReadRow returns 0.
std::string Dump(const std::string& path, uint8_t skipHeader, const std::string& key = kKey) {
  EncryptedCsvReader reader;
  if (!reader.Open(path, key, ReaderOptions{skipHeader, ',', '"'})) return "not opened";
  std::string out;
  for (int rows = 0; rows < 100; ++rows) {
    const int32_t count = reader.ReadRow();
    if (count == 0) return out + "end";
    out += "[";
    for (int32_t i = 0; i < count; ++i) out += (i ? "|" : "") + reader.Field(i);
    out += "]\n";
  }
  return out + "too many rows";
}

// In expected dumps "{pad}" stands for the spaces that pad plaintext to whole blocks, and a row of
// "[{pad}]" is left out when there are none.
std::string WithPadding(std::string expected, const std::string& plaintext) {
  const std::string spaces((8 - plaintext.size() % 8) % 8, ' ');
  for (size_t at; (at = expected.find("[{pad}]\n")) != std::string::npos;) {
    expected.replace(at, 8, spaces.empty() ? "" : "[" + spaces + "]\n");
  }
  for (size_t at; (at = expected.find("{pad}")) != std::string::npos;) expected.replace(at, 5, spaces);
  return expected;
}

class ReaderTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes) {
    std::ofstream(folder_.Path() + "file.enc", std::ios::binary) << bytes;
    return folder_.Path() + "file.enc";
  }
  testing::RefdataFixture folder_{
      {},
      {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv", "Combination.csv", "Code.csv"}};
};

TEST_F(ReaderTest, RowsOfSmallFiles) {
  const std::string kLong(5000, 'x');
  const std::string kHeader(5000, 'H');
  struct Case {
    const char* name;
    std::string plaintext;  // padded with spaces to whole blocks
    uint8_t skipHeader;
    std::string expected;
  };
  const Case kCases[] = {
      {"space padding is one last row", "AB,C\nD,EF\n", 0, "[AB|C]\n[D|EF]\n[      ]\nend"},
      {"line feed padding is empty rows", "AB,C\nD,EF\n\n\n\n\n\n\n", 0, "[AB|C]\n[D|EF]\n[]\n[]\n[]\n[]\n[]\n[]\nend"},
      {"final line without line feed", "A,B\nC,DE", 0, "[A|B]\n[C|DE]\nend"},
      {"final line without line feed, last field empty", "A,B\nCDE,", 0, "[A|B]\nend"},
      {"line over one chunk", kLong + ",y\n", 0, "[" + kLong + "|y]\n[{pad}]\nend"},
      {"quoted separator", "\"a,b\",c\n", 0, "[a,b|c]\n[{pad}]\nend"},
      {"two quotes add nothing", "a\"\"b\n", 0, "[ab]\n[{pad}]\nend"},
      {"quoting inside a field", "ab\"c,d\"e\n", 0, "[abc,de]\n[{pad}]\nend"},
      {"quoted line feed", "\"a\nb\",c\n", 0, "[a\nb|c]\n[{pad}]\nend"},
      {"unbalanced quote takes the rest", "a,\"b\nc,d\n", 0, "[a|b\nc,d\n{pad}]\nend"},
      {"carriage return is data", "a,b\r\n", 0, "[a|b\r]\n[{pad}]\nend"},
      {"spaces are kept", " a , b \n", 0, "[ a | b ]\n[{pad}]\nend"},
      {"empty file", "", 0, "end"},
      {"empty file, header skipped", "", 1, "end"},
      {"short header skipped exactly", "h1,h2\nA,B\n", 1, "[A|B]\n[{pad}]\nend"},
      {"header only", "h1,h2\n", 1, "[{pad}]\nend"},
      {"header without line feed in the first chunk", kHeader + "\nA,B\n", 1,
       "[" + std::string(5000 - 4096, 'H') + "]\n[A|B]\n[{pad}]\nend"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(WithPadding(c.expected, c.plaintext), Dump(Write(testing::Encipher(c.plaintext)), c.skipHeader))
        << c.name;
  }
}

// The same row read across the chunk boundary at several offsets.
TEST_F(ReaderTest, RowCrossingChunkBoundary) {
  for (size_t start : {1, 7, 8, 4095, 4096, 4097, 4100}) {
    const std::string filler = std::string(start - 1, 'f') + "\n";
    const std::string plaintext = filler + "abc,\"d,e\",f\n";
    const std::string expected = "[" + filler.substr(0, start - 1) + "]\n[abc|d,e|f]\n[{pad}]\nend";
    EXPECT_EQ(WithPadding(expected, plaintext), Dump(Write(testing::Encipher(plaintext)), 0)) << "row at " << start;
  }
}

TEST_F(ReaderTest, RowNumbersCountTheHeader) {
  EncryptedCsvReader reader;
  ASSERT_TRUE(reader.Open(Write(testing::Encipher("h\na\nb\n")), kKey, ReaderOptions{1, ',', '"'}));
  ASSERT_EQ(1, reader.ReadRow());
  EXPECT_EQ(2, reader.RowNumber());
  ASSERT_EQ(1, reader.ReadRow());
  EXPECT_EQ(3, reader.RowNumber());
}

// Lines count every line break of the deciphered text, those inside quoted fields too, so a row's
// line is where an editor shows it.
TEST_F(ReaderTest, LineNumbersCountEveryLine) {
  struct Case {
    const char* name;
    uint8_t skipHeader;
    std::string plaintext;
    std::vector<int64_t> lines;  // of each row that holds data
  };
  const Case kCases[] = {
      {"plain rows", 0, "a\nb\nc\n", {1, 2, 3}},
      {"a skipped header is line 1", 1, "h\na\nb\n", {2, 3}},
      {"line breaks inside quotes", 0, "a,\"x\ny\nz\"\nb\n", {1, 4}},
      {"an empty line counts", 0, "a\n\nb\n", {1, 3}},
  };
  for (const Case& c : kCases) {
    EncryptedCsvReader reader;
    ASSERT_TRUE(reader.Open(Write(testing::Encipher(c.plaintext)), kKey, ReaderOptions{c.skipHeader, ',', '"'}));
    std::vector<int64_t> lines;
    while (reader.ReadRow() > 0) {
      // Rows of padding spaces and empty lines hold no data.
      if (reader.Field(0).find_first_not_of(' ') != std::string::npos) lines.push_back(reader.LineNumber());
    }
    EXPECT_EQ(c.lines, lines) << c.name;
  }
}

TEST_F(ReaderTest, PartialFinalBlockIsDropped) {
  const std::string whole = testing::Encipher("A,B\nCD,EFGHIJKL\n");
  ASSERT_EQ(16u, whole.size());
  EXPECT_EQ("[A|B]\n[CD|EFGHIJKL]\nend", Dump(Write(whole + "xyz"), 0));
  EXPECT_EQ("end", Dump(Write("xyz"), 0));
}

TEST_F(ReaderTest, WrongKeyOrByteOrderReadsAsNoise) {
  const std::string plaintext = "AB,C\nD,EF\n";
  const std::string plain = Dump(Write(testing::Encipher(plaintext)), 0);
  EXPECT_NE(plain, Dump(Write(testing::Encipher(plaintext, "another key")), 0));
  // Big-endian halves, as a textbook implementation would write them.
  std::string bigEndian = testing::Encipher(plaintext);
  {
    Blowfish cipher;
    cipher.SetKey(reinterpret_cast<const uint8_t*>(kKey), std::strlen(kKey));
    std::string padded = plaintext + "      ";
    for (size_t i = 0; i < padded.size(); i += 8) {
      auto* b = reinterpret_cast<uint8_t*>(padded.data() + i);
      uint32_t l = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
      uint32_t r = uint32_t{b[4]} << 24 | uint32_t{b[5]} << 16 | uint32_t{b[6]} << 8 | b[7];
      cipher.EncryptBlock(l, r);
      for (int k = 0; k < 4; ++k) {
        b[k] = static_cast<uint8_t>(l >> (24 - 8 * k));
        b[4 + k] = static_cast<uint8_t>(r >> (24 - 8 * k));
      }
    }
    bigEndian = padded;
  }
  EXPECT_NE(plain, Dump(Write(bigEndian), 0));
}

// Every row as the loader's splitter of a whole deciphered file sees it, with its row and line
// numbers, and the same from the reader of the enciphered file chunk by chunk.
std::string RowsWithNumbers(PlaintextRows& rows) {
  std::string out;
  while (const int32_t count = rows.ReadRow()) {
    out += std::to_string(rows.RowNumber()) + "@" + std::to_string(rows.LineNumber()) + "[";
    for (int32_t i = 0; i < count; ++i) out += (i ? "|" : "") + std::string(rows.Field(i));
    out += "]\n";
  }
  return out;
}
std::string RowsWithNumbers(EncryptedCsvReader& reader) {
  std::string out;
  while (const int32_t count = reader.ReadRow()) {
    out += std::to_string(reader.RowNumber()) + "@" + std::to_string(reader.LineNumber()) + "[";
    for (int32_t i = 0; i < count; ++i) out += (i ? "|" : "") + reader.Field(i);
    out += "]\n";
  }
  return out;
}

// The loader splits the files it has deciphered whole, the folder check reads them chunk by chunk:
// both must find the same rows, or the check would pass a folder the loader reads otherwise.
TEST_F(ReaderTest, TheLoadersSplitterFindsTheReadersRows) {
  std::string crossing(EncryptedCsvReader::kChunkSize - 3, 'a');
  crossing += ",\"quoted, across\nthe chunk\",b\nlast";
  std::vector<std::string> plaintexts = {
      "a,b\nc,d\n",
      "header\nx,\"y,z\"\n\"two\nlines\",w\n\n,\nend",
      "a\r\nb,\"\"\"q\"\"\"\r\n",
      std::string(5000, 'H') + "\nrow,1\n",
      crossing,
  };
  for (const char* name : {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv"}) {
    std::ifstream in(QUORVEL_SOURCE_DIR "/refdata/demo/" + std::string(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    plaintexts.push_back(text.str());
  }
  const EncryptedCsvWriter writer(kKey, EncryptedCsvWriter::LastLine::kAsGiven);
  for (const std::string& plaintext : plaintexts) {
    ASSERT_TRUE(writer.Write(folder_.Path() + "file.enc", plaintext));
    for (const uint8_t skipHeader : {uint8_t{0}, uint8_t{1}}) {
      const ReaderOptions options{skipHeader, ',', '"'};
      EncryptedCsvReader reader;
      ASSERT_TRUE(reader.Open(folder_.Path() + "file.enc", kKey, options));
      const char* const names[] = {"file.enc"};
      std::vector<PlaintextFiles::File> files = PlaintextFiles::Read(folder_.Path(), kKey, names);
      ASSERT_TRUE(files[0].opened);
      PlaintextRows rows(files[0].text.data(), files[0].text.size(), options);
      EXPECT_EQ(RowsWithNumbers(reader), RowsWithNumbers(rows))
          << "header " << int{skipHeader} << ", plaintext: " << plaintext.substr(0, 200);
    }
  }
}

TEST_F(ReaderTest, MissingFileOrFolderDoesNotOpen) {
  EncryptedCsvReader reader;
  EXPECT_FALSE(reader.Open(folder_.Path() + "absent.enc", kKey, ReaderOptions{}));
  EncryptedCsvReader folderReader;
  EXPECT_FALSE(folderReader.Open(folder_.Path(), kKey, ReaderOptions{}));
}

}  // namespace
}  // namespace quorvel
