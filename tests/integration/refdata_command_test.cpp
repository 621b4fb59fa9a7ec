// The built "quorvel refdata" command, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::RefdataFixture;

struct CommandRun {
  int status;
  std::string output;  // standard output and standard error
};

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Runs the command with QUORVEL_REFDATA_KEY unset, or set as environment says ("NAME=value").
CommandRun Quorvel(const std::string& arguments, const std::string& environment = "") {
  const std::string command = "env -u QUORVEL_REFDATA_KEY " + environment + " " + Quote(QUORVEL_BUILD_DIR "/quorvel") +
                              " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::map<std::string, std::string> kPlaintext = {
    {"ValidationLists.csv", "SEX,1\nSEX,2\n"},
    {"Lists.csv", "Hips,W371,1\nHips,W381,2\n"},
    {"RuleDefs.csv", "HIP,DataItemInList,Procedure,1,1,,Hips\nANY,True,,,,,\n"},
    {"TriggerAndRulesToHrg.csv",
     "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label\n"
     "Core1,OPCS,W371,HIP,HN12A,,ANY,Hip replacement\n"},
    {"Combination.csv", "Procedure,RuleId,Replacement\nW371,ANY,W371+Z941\n"},
    {"Code.csv", "HRG6,,UZ01Z,Invalid Primary Diagnosis\n"},
};

// A folder of plaintext files, written into the fixture's temporary folder.
class PlainFolder {
 public:
  explicit PlainFolder(const std::map<std::string, std::string>& files) {
    std::filesystem::create_directory(Path());
    for (const auto& [name, text] : files) std::ofstream(Path() + name, std::ios::binary) << text;
  }
  std::string Path() const { return folder_.Path() + "plain/"; }

 private:
  RefdataFixture folder_{
      {},
      {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv", "Combination.csv", "Code.csv"}};
};

TEST(RefdataCommandTest, EncryptThenDecryptGivesThePlaintextBack) {
  std::map<std::string, std::string> files = kPlaintext;
  files["Code.csv"] = "HRG6,,UZ01Z,Invalid Primary Diagnosis";  // no final line feed
  PlainFolder plain(files);
  const std::string enc = plain.Path() + "../enc";
  const std::string back = plain.Path() + "../back";
  ASSERT_EQ(0, Quorvel("refdata encrypt " + Quote(plain.Path()) + " " + Quote(enc)).status);
  // The files are the ones the test fixture and the plug-in use.
  EXPECT_EQ(testing::Encipher(kPlaintext.at("RuleDefs.csv")), ReadFile(enc + "/RuleDefs.csv.enc"));
  ASSERT_EQ(0, Quorvel("refdata decrypt " + Quote(enc) + " " + Quote(back)).status);
  for (const auto& [name, text] : kPlaintext) EXPECT_EQ(text, ReadFile(back + "/" + name)) << name;
}

TEST(RefdataCommandTest, CheckPrintsTableSizesOfTheDemoFolder) {
  const CommandRun run = Quorvel("refdata check " + Quote(QUORVEL_BUILD_DIR "/refdata/demo"));
  EXPECT_EQ(0, run.status) << run.output;
  for (const char* file : {"ValidationLists.csv.enc", "Lists.csv.enc", "RuleDefs.csv.enc",
                           "TriggerAndRulesToHrg.csv.enc", "Combination.csv.enc", "Code.csv.enc"}) {
    EXPECT_NE(std::string::npos, run.output.find(file)) << run.output;
  }
  EXPECT_NE(std::string::npos, run.output.find(" code descriptions")) << run.output;
}

TEST(RefdataCommandTest, CheckReportsCountsOfASmallFolder) {
  RefdataFixture folder(kPlaintext);
  const CommandRun run = Quorvel("refdata check " + Quote(folder.Path()));
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("2 rows  1 lists, 2 codes")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("1 rows  1 rule sets, 1 trigger tables, 1 trigger values"))
      << run.output;
}

TEST(RefdataCommandTest, CheckNamesFileAndRowOfABrokenRule) {
  std::map<std::string, std::string> files = kPlaintext;
  files["RuleDefs.csv"] = "ANY,True,,,,,\nHIP,DataItemInList,Procedure,1,x1,,Hips\n";
  RefdataFixture folder(files);
  std::string path = folder.Path();
  path.pop_back();  // the command takes the folder without its separator too
  const CommandRun run = Quorvel("refdata check " + Quote(path));
  EXPECT_EQ(2, run.status) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("RuleDefs.csv.enc line 2: column 5 (last position) holds \"x1\", which "
                                               "is no integer: the load stops here (InputRules - bad integer)"))
      << run.output;
}

TEST(RefdataCommandTest, KeyComesFromOptionOrEnvironmentAndIsNeverShown) {
  const std::string key = "Secret_Key_123";
  RefdataFixture folder(kPlaintext, {}, key);
  CommandRun run = Quorvel("refdata check " + Quote(folder.Path()));
  EXPECT_EQ(2, run.status) << "a folder that yields no row under this key fails the check\n" << run.output;
  run = Quorvel("refdata check " + Quote(folder.Path()) + " --key " + key);
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("2 rows  1 lists")) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find(key)) << run.output;
  run = Quorvel("refdata check " + Quote(folder.Path()), "QUORVEL_REFDATA_KEY=" + key);
  EXPECT_NE(std::string::npos, run.output.find("2 rows  1 lists")) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find(key)) << run.output;
  EXPECT_EQ(std::string::npos, Quorvel("refdata --help").output.find("K_9058"));
}

TEST(RefdataCommandTest, ExitStatuses) {
  RefdataFixture missingCodes(kPlaintext, {"Code.csv"});
  PlainFolder partial(std::map<std::string, std::string>{{"Lists.csv", "Hips,W371,1\n"}});
  PlainFolder complete(kPlaintext);
  struct Case {
    std::string arguments;
    int status;
    const char* says;
  };
  const Case kCases[] = {
      {"refdata", 1, ""},
      {"refdata check", 1, "DIR"},
      {"refdata frobnicate x", 1, ""},
      {"refdata check /no/such/folder", 2, "not a readable folder"},
      {"refdata check " + Quote(missingCodes.Path()), 2, "Code.csv.enc                  cannot be opened"},
      {"refdata encrypt " + Quote(partial.Path()) + " " + Quote(partial.Path() + "../out"), 3, "ValidationLists.csv"},
      {"refdata decrypt /no/such/folder " + Quote(partial.Path() + "../out"), 3, "cannot read"},
      {"refdata encrypt " + Quote(complete.Path()) + " /dev/null/out", 1, "cannot create the folder /dev/null/out"},
  };
  for (const Case& c : kCases) {
    const CommandRun run = Quorvel(c.arguments);
    EXPECT_EQ(c.status, run.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(std::string::npos, run.output.find(c.says)) << c.arguments << "\n" << run.output;
  }
}

}  // namespace
}  // namespace quorvel
