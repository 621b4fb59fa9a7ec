// The report pages of quorvel group, compare and refdata check as users write them: a page only of
// a run that completed, written whole or not at all (an existing page stays as it was after a
// failed or interrupted run), labels that cannot be read refused before anything runs, and a
// report that may not go where it would destroy something. What the pages show, and that their
// numbers are the JSON's, the browser tests look at (tests/web/).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "command/command_runner.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

using testing::CommandResult;
using testing::ReadFile;
using testing::RunQuorvel;
using testing::ScratchFolder;

const std::string kExamples = QUORVEL_SOURCE_DIR "/examples/";
const std::string kEarlier = "an earlier report\n";

std::string Requests(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += R"({"Group":"APC","Spell":{"Id":"S)" + std::to_string(i) +
            R"(","Episodes":[{"Id":"1","PROCODET":"RZZ","Age":"71","SEX":"2","CLASSPAT":"1","ADMISORC":"19",)"
            R"("ADMIMETH":"11","DISDEST":"19","DISMETH":"1","EpiDur":"4","MAINSPEF":"110","TRETSPEF":"110",)"
            R"("NEOCARE":"8","Diagnosis":["M161"],"Procedure":["W371","Z943"]}]}})"
            "\n";
  }
  return text;
}

// Files in folder other than those named: a temporary file left behind.
std::vector<std::string> OtherFiles(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(names.begin(), names.end(), name) == names.end()) others.push_back(name);
  }
  std::sort(others.begin(), others.end());
  return others;
}

TEST(GroupReportTest, IsWrittenOnlyByARunThatCompletes) {
  ScratchFolder folder;
  const std::string report = folder.Path("report.html");
  const std::string input = folder.Write("in.jsonl", Requests(50));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    testing::RunOptions options;
    int status;
    std::string says;
  };
  const Case kCases[] = {
      {"a labels file that cannot be read",
       {"--labels", folder.Path("missing.csv"), input},
       {},
       3,
       "labels file " + folder.Path("missing.csv") + " cannot be opened"},
      {"a labels row without a description",
       {"--labels", folder.Write("bad.csv", "HN12C,hips\nHN12A\n"), input},
       {},
       3,
       "labels file " + folder.Path("bad.csv") + " line 2: 1 cells where a label has 2"},
      {"the report is an input", {"--report", input, input}, {}, 1, "is also an input"},
      {"the report goes to standard output",
       {"--report", "-", input},
       {},
       1,
       "--report must be a file of its own, not standard output"},
      {"the output cannot be written",
       {"--output", folder.Path("out.jsonl"), input},
       {.fileSizeLimit = 4096},
       1,
       "cannot write " + folder.Path("out.jsonl")},
      {"reference data that cannot be prepared", {"--refdata", folder.Path(), input}, {}, 2, "failed its check"},
  };
  for (const Case& c : kCases) {
    folder.Write("report.html", kEarlier);
    std::vector<std::string> args = {"group", "--quiet"};
    for (const auto& [option, value] :
         {std::pair{"--report", report}, std::pair{"--output", std::string("/dev/null")}}) {
      if (std::find(c.args.begin(), c.args.end(), option) == c.args.end()) args.insert(args.end(), {option, value});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult run = RunQuorvel(args, c.options);
    EXPECT_EQ(c.status, run.status) << c.name << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.says)) << c.name << "\n" << run.err;
    EXPECT_EQ(kEarlier, ReadFile(report)) << c.name;
    EXPECT_EQ((std::vector<std::string>{"in.jsonl", "report.html"}),
              OtherFiles(folder.Path(), {"bad.csv", "out.jsonl"}))
        << c.name << ": nothing half-written";
  }

  // Completed: the page takes the earlier one's place, its mode kept.
  fs::permissions(report, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const CommandResult run = RunQuorvel({"group", "--quiet", "--output", "/dev/null", "--report", report, "--labels",
                                        std::string(QUORVEL_SOURCE_DIR) + "/refdata/demo/labels.csv", input});
  ASSERT_EQ(0, run.status) << run.err;
  const std::string page = ReadFile(report);
  EXPECT_EQ(0u, page.rfind("<!DOCTYPE html>", 0));
  EXPECT_NE(std::string::npos, page.find("Hip replacement, without major complications")) << "a label's name";
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
            fs::status(report).permissions() & fs::perms::all);
}

TEST(GroupReportTest, AnInterruptedRunLeavesTheEarlierReport) {
  ScratchFolder folder;
  const std::string report = folder.Write("report.html", kEarlier);
  const std::string out = folder.Path("out.jsonl");
  testing::RunningQuorvel running({"group", "--quiet", "--threads", "2", "--output", out, "--report", report},
                                  {.stdinPipe = true, .timeoutSeconds = 60});
  ASSERT_TRUE(running.WriteInput(Requests(6000)));
  // Once the output's temporary file has bytes in it, the run is under way; the pipe stays open.
  bool started = false;
  for (int waited = 0; waited < 30000 && !started; waited += 10) {
    for (const std::string& name : OtherFiles(folder.Path(), {"report.html"})) {
      started = started || fs::file_size(folder.Path(name)) > 0;
    }
    if (!started) usleep(10000);
  }
  ASSERT_TRUE(started);
  ASSERT_EQ(0, kill(running.Pid(), SIGTERM));
  const CommandResult run = running.Wait(false);
  EXPECT_EQ(143, run.status) << run.err;
  EXPECT_EQ(kEarlier, ReadFile(report));
  EXPECT_EQ(std::vector<std::string>{}, OtherFiles(folder.Path(), {"report.html"}));
}

TEST(CompareReportTest, IsWrittenOnlyByAComparisonThatCompletes) {
  ScratchFolder folder;
  const std::string report = folder.Path("changes.html");
  const std::string input = folder.Write("in.jsonl", Requests(20));
  const std::string demo = QUORVEL_BUILD_DIR "/refdata/demo";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const Case kCases[] = {
      {"a labels file that cannot be read", {"--labels", folder.Path("missing.csv")}, 3},
      {"a new side that fails its check", {"--refdata", demo, "--refdata", folder.Path()}, 2},
  };
  for (const Case& c : kCases) {
    folder.Write("changes.html", kEarlier);
    std::vector<std::string> args = {"compare", "--quiet", "--report", report};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(input);
    const CommandResult run = RunQuorvel(args);
    EXPECT_EQ(c.status, run.status) << c.name << "\n" << run.err;
    EXPECT_EQ(kEarlier, ReadFile(report)) << c.name;
  }
  const CommandResult run = RunQuorvel({"compare", "--quiet", "--report", report, input});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, ReadFile(report).find("Nothing changed")) << "one folder on both sides";
  EXPECT_EQ((std::vector<std::string>{"changes.html", "in.jsonl"}), OtherFiles(folder.Path(), {}));
}

TEST(CheckReportTest, IsWrittenPassedOrFailedButNeverOverTheFolder) {
  ScratchFolder folder;
  const std::string damaged = folder.Path("damaged");
  fs::copy(QUORVEL_BUILD_DIR "/refdata/demo", damaged);
  // Cut short: the manifest no longer matches, and the file is no whole number of blocks.
  fs::resize_file(damaged + "/Lists.csv.enc", fs::file_size(damaged + "/Lists.csv.enc") - 3);
  const std::string report = folder.Path("check.html");

  CommandResult run = RunQuorvel({"refdata", "check", damaged, "--report", report});
  EXPECT_EQ(2, run.status) << run.err;
  const std::string page = ReadFile(report);
  EXPECT_NE(std::string::npos, page.find("Failed: 2 problems.")) << page.substr(0, 2000);
  EXPECT_NE(std::string::npos, page.find("not a whole number of 8-byte blocks"));

  run = RunQuorvel({"refdata", "check", QUORVEL_BUILD_DIR "/refdata/demo", "--report", report});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, ReadFile(report).find("Passed: the folder reads whole and loads."));

  // Where the page would replace a reference file, or mix with the listing, nothing is checked.
  const std::string lists = damaged + "/Lists.csv.enc";
  const std::string before = ReadFile(lists);
  for (const std::string& target : {lists, std::string("-")}) {
    run = RunQuorvel({"refdata", "check", damaged, "--report", target});
    EXPECT_EQ(1, run.status) << target << "\n" << run.err;
    EXPECT_EQ("", run.out) << target;
  }
  EXPECT_EQ(before, ReadFile(lists));
}

}  // namespace
}  // namespace quorvel
