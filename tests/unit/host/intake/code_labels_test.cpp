// Label files: what is read, how codes are matched, and what is refused with its file and line.
#include "host/intake/code_labels.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel::host {
namespace {

std::string WriteFile(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::temp_directory_path() / ("quorvel_labels_" + std::to_string(::getpid()) + name);
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

TEST(CodeLabelsTest, ReadsRowsMatchesCodesLooselyAndLetsLaterFilesReplace) {
  CodeLabels labels;
  const auto first = WriteFile("a.csv",
                               "code,description\n"
                               "HN12A,\"Very Major Hip Procedures, with CC Score 5+\"\n"
                               "I21.0,Acute transmural myocardial infarction of anterior wall\n"
                               "w371,Primary total prosthetic replacement of hip joint\n");
  const auto second = WriteFile("b.csv", "HN12A,Hip procedures (local name)\r\n");
  ASSERT_EQ("", labels.Load(first));
  ASSERT_EQ("", labels.Load(second));
  EXPECT_EQ(3u, labels.Size());
  EXPECT_EQ("Hip procedures (local name)", labels.Find("HN12A"));
  EXPECT_EQ("Acute transmural myocardial infarction of anterior wall", labels.Find("I210"));
  EXPECT_EQ("Primary total prosthetic replacement of hip joint", labels.Find("W371"));
  EXPECT_EQ("", labels.Find("W372"));
  std::filesystem::remove(first);
  std::filesystem::remove(second);
}

TEST(CodeLabelsTest, RefusesABadFileWholeNamingTheLine) {
  struct Case {
    const char* text;
    const char* message;  // after "labels file PATH "
  };
  const Case kCases[] = {
      {"HN12A,Hip,extra\n",
       "line 1: 3 cells where a label has 2, code and description (quote a description that holds a comma)"},
      {"code,description\nHN12A,ok\n,orphan\n", "line 3: no code before the description"},
      {"HN12A,caf\xe9\n", "line 1: not UTF-8 text (save the file as UTF-8)"},
      {"HN12A,ok\nHN12B,\"open\n", "line 2: "},
  };
  for (const auto& c : kCases) {
    const auto path = WriteFile("bad.csv", c.text);
    CodeLabels labels;
    const std::string error = labels.Load(path);
    EXPECT_EQ(0u, error.rfind("labels file " + path + " " + c.message, 0)) << c.text << " -> " << error;
    EXPECT_TRUE(labels.Empty()) << c.text;
    std::filesystem::remove(path);
  }
  CodeLabels labels;
  EXPECT_NE(std::string::npos, labels.Load("/nonexistent/labels.csv").find("cannot be opened"));
}

}  // namespace
}  // namespace quorvel::host
