// How the command reads its inputs and leaves its files, as users meet it: an input file cut,
// rewritten or replaced while it is read is an input error rather than a quiet short output; pipes
// whose writers take turns are read in turn; and what a killed run leaves is removed by the next.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "command/command_runner.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

using testing::CommandResult;
using testing::Lines;
using testing::ReadFile;
using testing::RunQuorvel;
using testing::ScratchFolder;

std::string Requests(size_t count, const std::string& prefix = "S") {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += R"({"Group":"APC","Spell":{"Id":")" + prefix + std::to_string(i) +
            R"(","Episodes":[{"Id":"1","Age":"67","SEX":"1","Diagnosis":["I210","E119"],"Procedure":["K401"]}]}})"
            "\n";
  }
  return text;
}

std::string Episodes(size_t count, const std::string& prefix) {
  std::string text = "Group,SpellId,Id,Age,Diagnosis\n";
  for (size_t i = 0; i < count; ++i) text += "APC," + prefix + std::to_string(i) + ",1,71,I10\n";
  return text;
}

void WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) _exit(1);
    done += static_cast<size_t>(n);
  }
}

TEST(InputReadingTest, AFileThatChangesWhileItIsReadIsAnInputError) {
  ScratchFolder folder;
  // Far more than the replies in flight while the output waits for its reader.
  const std::string requests = Requests(40000);
  const std::string input = folder.Path("in.jsonl");
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string says;
  };
  const Case kCases[] = {
      {"cut short", [&] { ASSERT_EQ(0, truncate(input.c_str(), 1000)); }, "bytes when opened and is 1000 bytes now"},
      {"written to",
       [&] {
         std::FILE* file = std::fopen(input.c_str(), "ab");
         std::fputs(Requests(1, "X").c_str(), file);
         std::fclose(file);
       },
       "bytes now (cut short, or written to)"},
      {"rewritten in place, same size",
       [&] {
         const int fd = open(input.c_str(), O_WRONLY);
         ASSERT_EQ(1, pwrite(fd, "{", 1, 0));
         close(fd);
       },
       "its modification time changed"},
      {"replaced", [&] { fs::rename(folder.Write("other.jsonl", Requests(3)), input); },
       "was replaced by another file while it was read"},
  };
  for (const Case& c : kCases) {
    folder.Write("in.jsonl", requests);
    const std::string fifo = folder.Path("out.fifo");
    fs::remove(fifo);
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Replies go into a FIFO that is read only after the change: the run is mid-input by then.
    testing::RunningQuorvel running({"group", "--quiet", "--threads", "2", input},
                                    {.stdoutPath = fifo, .timeoutSeconds = 60});
    const int out = open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(out, 0);
    char first[4096];
    ASSERT_GT(read(out, first, sizeof first), 0) << c.name;
    c.change();
    while (read(out, first, sizeof first) > 0) {
    }
    close(out);
    CommandResult run = running.Wait();
    EXPECT_EQ(3, run.status) << c.name << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find("quorvel group: " + input)) << c.name << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.says)) << c.name << "\n" << run.err;
  }
  // Left alone, the same file is read whole without a word.
  folder.Write("in.jsonl", requests);
  CommandResult whole = RunQuorvel({"group", "--quiet", input});
  EXPECT_EQ(0, whole.status) << whole.err;
  EXPECT_EQ("", whole.err);
}

TEST(InputReadingTest, PipesWhoseWritersTakeTurnsAreReadInTurn) {
  ScratchFolder folder;
  const std::string fifoA = folder.Path("a.fifo");
  const std::string fifoB = folder.Path("b.fifo");
  ASSERT_EQ(0, mkfifo(fifoA.c_str(), 0600));
  ASSERT_EQ(0, mkfifo(fifoB.c_str(), 0600));
  struct Case {
    const char* name;
    std::vector<std::string> args;  // the FIFOs are added at the end
    std::string first, second;      // what each FIFO's writer sends, the second once the first is done
    int status;
    std::string says;  // on standard error, or empty
  };
  // Each more than a pipe holds: the first writer finishes only once its bytes are read.
  const Case kCases[] = {
      {"JSON lines", {"group", "--quiet"}, Requests(3000, "A"), Requests(3000, "B"), 0, ""},
      {"CSV", {"group", "--quiet", "--format", "csv"}, Episodes(3000, "A"), Episodes(3000, "B"), 0, ""},
      {"the second pipe holds CSV where JSON lines are read",
       {"group", "--quiet"},
       Requests(3000, "A"),
       Episodes(10, "B"),
       3,
       "quorvel group: " + fifoB + ": not JSON lines: the first line is a CSV header row"},
      {"--strict and the second pipe's misspelt column",
       {"group", "--quiet", "--format", "csv", "--strict"},
       Episodes(3000, "A"),
       "Group,SpellId,Id,Diagnoses\nAPC,B1,1,I10\n",
       3,
       "quorvel group: " + fifoB + ": the column \"Diagnoses\" is no input field of any grouping method"},
  };
  for (const Case& c : kCases) {
    const std::string extension = c.first.starts_with("Group,") ? ".csv" : ".jsonl";
    CommandResult expected =
        RunQuorvel({c.args[0], "--quiet", "--format", extension.substr(1), folder.Write("a" + extension, c.first)});
    ASSERT_EQ(0, expected.status) << expected.err;
    // One writer, as a script feeding two FIFOs one after the other would be.
    const pid_t writer = fork();
    if (writer == 0) {
      for (const auto& [path, text] : {std::pair{fifoA, c.first}, std::pair{fifoB, c.second}}) {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0) _exit(1);
        WriteAll(fd, text);
        close(fd);
      }
      _exit(0);
    }
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {fifoA, fifoB});
    CommandResult run = RunQuorvel(args, testing::RunOptions{.timeoutSeconds = 30});
    int status = 0;
    if (run.status == -1) kill(writer, SIGKILL);
    waitpid(writer, &status, 0);
    ASSERT_NE(-1, run.status) << c.name << ": the run waits for ever";
    EXPECT_EQ(c.status, run.status) << c.name << "\n" << run.err;
    if (c.says.empty()) {
      CommandResult second =
          RunQuorvel({c.args[0], "--quiet", "--format", extension.substr(1), folder.Write("b" + extension, c.second)});
      const std::string secondOut = extension == ".csv" ? second.out.substr(second.out.find('\n') + 1) : second.out;
      EXPECT_TRUE(expected.out + secondOut == run.out) << c.name << ": both inputs, in order";
    } else {
      EXPECT_NE(std::string::npos, run.err.find(c.says)) << c.name << "\n" << run.err;
      EXPECT_TRUE(expected.out == run.out) << c.name << ": the first input is grouped";
    }
  }
}

// A pipe read in its turn is sorted like a file, and a column of its header that the output (whose
// header row is already written) has no place for is named rather than silently dropped.
TEST(InputReadingTest, APipeReadInItsTurnIsSortedAndItsUnkeptColumnNamed) {
  ScratchFolder folder;
  const std::string fifoA = folder.Path("a.fifo");
  const std::string fifoB = folder.Path("b.fifo");
  ASSERT_EQ(0, mkfifo(fifoA.c_str(), 0600));
  ASSERT_EQ(0, mkfifo(fifoB.c_str(), 0600));
  const std::string first = Episodes(3000, "A");
  const std::string second =
      "Group,SpellId,Id,Age,Diagnosis,Ward\nAPC,B2,2,71,I10,W1\nAPC,B1,1,71,I10,W2\nAPC,B2,1,71,I10,W3\n";
  const std::string secondUnkept =
      "Group,SpellId,Id,Age,Diagnosis\nAPC,B2,2,71,I10\nAPC,B1,1,71,I10\nAPC,B2,1,71,I10\n";
  CommandResult expected =
      RunQuorvel({"group", "--quiet", "--sort", folder.Write("a.csv", first), folder.Write("b.csv", secondUnkept)});
  ASSERT_EQ(0, expected.status) << expected.err;
  const pid_t writer = fork();
  if (writer == 0) {
    for (const auto& [path, text] : {std::pair{fifoA, first}, std::pair{fifoB, second}}) {
      const int fd = open(path.c_str(), O_WRONLY);
      if (fd < 0) _exit(1);
      WriteAll(fd, text);
      close(fd);
    }
    _exit(0);
  }
  CommandResult run = RunQuorvel({"group", "--quiet", "--format", "csv", "--sort", fifoA, fifoB},
                                 testing::RunOptions{.timeoutSeconds = 30});
  if (run.status == -1) kill(writer, SIGKILL);
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(expected.out == run.out) << "both inputs sorted, each row in its place";
  EXPECT_NE(std::string::npos, run.err.find(fifoB + ": the column \"Ward\" is not in the output")) << run.err;
}

TEST(InputReadingTest, AKilledRunsTemporaryFileIsRemovedByTheNextRunWhichSaysSo) {
  ScratchFolder folder;
  const std::string out = folder.Path("out.jsonl");
  auto others = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      if (entry.path().filename().string().starts_with(".out.jsonl.quorvel-")) names.push_back(entry.path());
    }
    return names;
  };
  testing::RunningQuorvel killed({"group", "--quiet", "--output", out}, {.stdinPipe = true, .timeoutSeconds = 60});
  ASSERT_TRUE(killed.WriteInput(Requests(6000)));
  bool started = false;
  for (int waited = 0; waited < 30000 && !started; waited += 10) {
    for (const std::string& name : others()) started = started || fs::file_size(name) > 0;
    if (!started) usleep(10000);
  }
  ASSERT_TRUE(started) << "the run wrote into its temporary file";
  const std::string pid = std::to_string(killed.Pid());
  ASSERT_EQ(0, kill(killed.Pid(), SIGKILL));
  killed.Wait(false);
  const std::vector<std::string> left = others();
  ASSERT_EQ(1u, left.size()) << "SIGKILL leaves the temporary file";
  EXPECT_TRUE(fs::path(left[0]).filename().string().starts_with(".out.jsonl.quorvel-" + pid + "-"));

  CommandResult next = RunQuorvel({"group", "--quiet", "--output", out, folder.Write("in.jsonl", Requests(3))});
  EXPECT_EQ(0, next.status) << next.err;
  EXPECT_NE(std::string::npos, next.err.find("quorvel group: removed " + left[0] + " (")) << next.err;
  EXPECT_NE(std::string::npos, next.err.find("left by an earlier run (process " + pid + ")")) << next.err;
  EXPECT_EQ(std::vector<std::string>{}, others());
  EXPECT_EQ(3u, Lines(ReadFile(out)).size());
}

}  // namespace
}  // namespace quorvel
