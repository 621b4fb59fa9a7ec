// JSON-lines inputs into batches: whatever the batch and read sizes, the same lines come out with
// the same numbers, each batch from one input, and every input byte is counted once.
#include "host/intake/json_lines_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/batch/input_set.h"

namespace quorvel::host {
namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kLong = "{\"Long\":\"" + std::string(5000, 'x') + "\"}";

class InputFiles {
 public:
  explicit InputFiles(const std::vector<std::string>& texts) {
    folder_ = std::filesystem::temp_directory_path() / ("quorvel_json_lines_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    for (size_t i = 0; i < texts.size(); ++i) {
      paths_.push_back((folder_ / ("input" + std::to_string(i) + ".jsonl")).string());
      std::ofstream(paths_.back(), std::ios::binary) << texts[i];
      bytes_ += texts[i].size();
    }
  }
  ~InputFiles() { std::filesystem::remove_all(folder_); }
  const std::vector<std::string>& Paths() const { return paths_; }
  uint64_t Bytes() const { return bytes_; }

 private:
  std::filesystem::path folder_;
  std::vector<std::string> paths_;
  uint64_t bytes_ = 0;
};

// Every line as "input:number:text" (the long line as "input:number:long", one over maxLine as
// "input:number:too long"), then the batches' bytes when they do not add up to the inputs' size or
// a batch's records are not its lines. check: the inputs' starts are looked at before, as the
// command does.
std::string Dump(const InputFiles& files, size_t targetBytes, size_t readBytes, bool check = false,
                 size_t maxLine = JsonLinesSource::kDefaultMaxLine) {
  InputSet inputs(files.Paths());
  JsonLinesSource source(inputs, targetBytes, readBytes, maxLine);
  std::vector<std::string> problems;
  if (check) source.CheckStarts(problems);
  JsonLinesBatch batch;
  std::string out;
  uint64_t bytes = 0;
  while (source.Fill(batch)) {
    if (batch.records != batch.lines.size()) out += "records " + std::to_string(batch.records) + "\n";
    for (const JsonLinesBatch::Line& line : batch.lines) {
      std::string text(batch.text.data() + line.offset);
      if (text.size() != line.length) out += "length " + std::to_string(line.length) + " ";
      out += std::to_string(batch.input) + ":" + std::to_string(line.number) + ":";
      out += (line.tooLong ? "too long" : text == kLong ? "long" : text) + "\n";
      if (line.tooLong && batch.longLine != "the line is longer than 1000 bytes, the most --max-line allows") {
        out += "said " + batch.longLine + "\n";
      }
    }
    bytes += batch.bytes;
  }
  if (bytes != files.Bytes()) out += "bytes " + std::to_string(bytes) + "\n";
  for (const std::string& problem : source.Problems()) out += "problem " + problem + "\n";
  return out;
}

TEST(JsonLinesSourceTest, SameLinesAndNumbersWhateverTheBatchAndReadSizes) {
  const InputFiles files({
      kBom + "{\"a\":1}\n\n  \t \r\n{\"b\":2}\r\n" + kLong + "\n{\"c\":3}",  // no final line break
      "",
      kBom + "{\"d\":4}\n\n{\"e\":5}\n",
      "\n\n",
      "{}",
  });
  const std::string expected =
      "0:1:{\"a\":1}\n"
      "0:4:{\"b\":2}\n"
      "0:5:long\n"
      "0:6:{\"c\":3}\n"
      "2:1:{\"d\":4}\n"
      "2:3:{\"e\":5}\n"
      "4:1:{}\n";
  const size_t kSizes[] = {1, 2, 3, 7, 8, 4095, 4096, 4097, JsonLinesSource::kDefaultBytes};
  for (size_t target : kSizes) {
    for (size_t read : kSizes) {
      for (bool check : {false, true}) {
        EXPECT_EQ(expected, Dump(files, target, read, check))
            << "batches of " << target << " bytes, read " << read << (check ? ", starts checked first" : "");
      }
    }
  }
}

TEST(JsonLinesSourceTest, ALineOverTheLimitIsABadRecordOfItsOwn) {
  const InputFiles files({kLong + "\n{\"a\":1}\n" + kLong + kLong + "\n\n{\"b\":2}\n" + kLong, "{\"c\":3}\n"});
  const std::string expected =
      "0:1:too long\n"
      "0:2:{\"a\":1}\n"
      "0:3:too long\n"
      "0:5:{\"b\":2}\n"
      "0:6:too long\n"
      "1:1:{\"c\":3}\n";
  for (size_t target : {1, 7, 999, 1000, 1001, 4096, 65536}) {
    for (size_t read : {1, 8, 1000, 4096}) {
      EXPECT_EQ(expected, Dump(files, target, read, true, 1000)) << "batches of " << target << " bytes, read " << read;
    }
  }
}

TEST(JsonLinesSourceTest, AnInputWhoseFirstLineIsACsvHeaderIsNoJsonLines) {
  const std::string kCsv =
      ": not JSON lines: the first line is a CSV header row, with a \"SpellId\" column (give --format csv)";
  struct Case {
    std::string text;
    std::string problem;  // after the input's name
  };
  const Case kCases[] = {
      {"{}\n", ""},
      {"", ""},
      {"\n \t\r\n", ""},
      {kBom + "\n  {\"a\":1}\n", ""},
      {"[1,2]\n{}\n", ""},
      {"nonsense\n{}\n", ""},
      {"Group,Id\nAPC,1\n", ""},
      {kBom + "Group,SpellId\nAPC,S1\n", kCsv},
      {"\r\n\"SpellId\",Id,\"Age\"\r\nS1,1,40\r\n", kCsv},
      {"SpellId", kCsv},
  };
  for (const Case& c : kCases) {
    const InputFiles files({c.text});
    InputSet inputs(files.Paths());
    JsonLinesSource source(inputs);
    std::vector<std::string> problems;
    EXPECT_EQ(c.problem.empty(), source.CheckStarts(problems)) << c.text;
    std::vector<std::string> expected;
    if (!c.problem.empty()) expected.push_back(files.Paths()[0] + c.problem);
    EXPECT_EQ(expected, problems) << c.text;
  }
}

TEST(JsonLinesSourceTest, OnlyAWholeByteOrderMarkIsPassedOver) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case kCases[] = {
      {kBom, ""},
      {"\xEF\xBB", "0:1:\xEF\xBB\n"},
      {"\xEF\xBB{}\n", "0:1:\xEF\xBB{}\n"},
      {kBom + kBom + "{}\n", "0:1:" + kBom + "{}\n"},
  };
  for (const Case& c : kCases) {
    const InputFiles files({c.text, "{}\n"});
    for (size_t read : {1, 2, 3, 4096}) {
      EXPECT_EQ(c.expected + "1:1:{}\n", Dump(files, 4096, read)) << c.text << " read " << read;
    }
  }
}

}  // namespace
}  // namespace quorvel::host
