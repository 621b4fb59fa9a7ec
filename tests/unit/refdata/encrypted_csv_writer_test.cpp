#include "refdata/encrypted_csv_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "base/default_key.h"
#include "refdata/encrypted_csv_reader.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using LastLine = EncryptedCsvWriter::LastLine;

std::string Decipher(std::string data) {
  Blowfish cipher;
  const std::string key = kDefaultReferenceKey;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  cipher.DecryptBlocksLittleEndian(reinterpret_cast<uint8_t*>(data.data()), data.size() / 8);
  return data;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(EncryptedCsvWriterTest, PadsToWholeBlocksAndEndsTheLastLine) {
  struct Case {
    std::string plaintext;
    std::string ended;    // deciphered, LastLine::kEnded
    std::string asGiven;  // deciphered, LastLine::kAsGiven
  };
  const Case kCases[] = {
      {"", "", ""},
      {"A,B\n", "A,B\n    ", "A,B\n    "},
      {"A,B", "A,B\n    ", "A,B     "},
      {"1234567\n", "1234567\n", "1234567\n"},
      {"12345678", "12345678\n       ", "12345678"},
      {"A,B\nC,D", "A,B\nC,D\n", "A,B\nC,D "},
  };
  const EncryptedCsvWriter ended(kDefaultReferenceKey);
  const EncryptedCsvWriter asGiven(kDefaultReferenceKey, LastLine::kAsGiven);
  for (const Case& c : kCases) {
    const std::string enciphered = ended.Encipher(c.plaintext);
    EXPECT_EQ(0u, enciphered.size() % 8) << c.plaintext;
    EXPECT_EQ(c.ended, Decipher(enciphered)) << c.plaintext;
    EXPECT_EQ(c.asGiven, Decipher(asGiven.Encipher(c.plaintext))) << c.plaintext;
  }
  EXPECT_THROW(EncryptedCsvWriter(""), std::invalid_argument);
}

TEST(EncryptedCsvWriterTest, WrittenFileReadsBackRowByRow) {
  testing::RefdataFixture folder({}, {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                                      "Combination.csv", "Code.csv"});
  const std::string path = folder.Path() + "Lists.csv.enc";
  ASSERT_TRUE(EncryptedCsvWriter("another key").Write(path, "Hips,W371,1\nHips,W381,22"));
  EncryptedCsvReader reader;
  ASSERT_TRUE(reader.Open(path, "another key", ReaderOptions{}));
  ASSERT_EQ(3, reader.ReadRow());
  EXPECT_EQ("W371", reader.Field(1));
  ASSERT_EQ(3, reader.ReadRow());
  EXPECT_EQ("22", reader.Field(2)) << "the padding does not run into the last field";
  EXPECT_EQ(1, reader.ReadRow()) << "the padding after the last line feed";
  EXPECT_EQ(0, reader.ReadRow());
}

TEST(EncryptedCsvWriterTest, FileIsReplacedWholeOrLeftAsItWas) {
  namespace fs = std::filesystem;
  testing::RefdataFixture folder({}, {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                                      "Combination.csv", "Code.csv"});
  const EncryptedCsvWriter writer(kDefaultReferenceKey);
  const std::string path = folder.Path() + "Code.csv.enc";
  ASSERT_TRUE(writer.Write(path, std::string(10000, 'x') + "\n"));
  ASSERT_TRUE(writer.Write(path, "A,B\n"));
  EXPECT_EQ(writer.Encipher("A,B\n"), ReadFile(path)) << "a shorter file leaves nothing of the longer one";
  EXPECT_FALSE(fs::exists(path + ".partial"));

  EXPECT_FALSE(writer.Write(folder.Path() + "absent/Code.csv.enc", "A,B\n"));
  EXPECT_FALSE(fs::exists(folder.Path() + "absent"));
  fs::create_directory(folder.Path() + "taken.enc");
  EXPECT_FALSE(writer.Write(folder.Path() + "taken.enc", "A,B\n")) << "a folder in the way";
  EXPECT_TRUE(fs::is_directory(folder.Path() + "taken.enc"));
  EXPECT_FALSE(fs::exists(folder.Path() + "taken.enc.partial")) << "no partial file is left behind";
}

}  // namespace
}  // namespace quorvel
