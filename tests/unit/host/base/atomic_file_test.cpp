// Files written under a temporary name of their own and put in place only when whole: an existing
// file stays as it was until then, keeps its permissions, a link to it stays a link, and a device
// or FIFO is written directly, never replaced.
#include "host/base/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::host {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "quorvel_atomic_file_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path_); }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  void Write(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(path_), {})); }

 private:
  fs::path path_;
};

TEST(AtomicFileTest, AnExistingFileIsReplacedOnlyByAWholeOutput) {
  Folder folder;
  folder.Write("out.txt", "before\n");
  chmod(folder.Path("out.txt").c_str(), 0640);
  std::string error;
  {
    AtomicFile output;
    ASSERT_TRUE(output.Open(folder.Path("out.txt"), error)) << error;
    ASSERT_TRUE(output.Write("after\n"));
    EXPECT_EQ("before\n", folder.Read("out.txt")) << "not yet in place";
    EXPECT_EQ(2u, folder.Entries()) << "the output and its temporary file";
    ASSERT_TRUE(output.Close(error)) << error;
  }
  EXPECT_EQ("after\n", folder.Read("out.txt"));
  EXPECT_EQ(1u, folder.Entries());
  EXPECT_EQ(0640u, static_cast<unsigned>(fs::status(folder.Path("out.txt")).permissions() & fs::perms::mask))
      << "the permissions it had";

  {
    AtomicFile output;
    ASSERT_TRUE(output.Open(folder.Path("out.txt"), error)) << error;
    output.Write("abandoned\n");
  }  // no Close: a run that stopped
  EXPECT_EQ("after\n", folder.Read("out.txt"));
  EXPECT_EQ(1u, folder.Entries()) << "the temporary file is removed";
}

TEST(AtomicFileTest, ALinkStaysALink) {
  Folder folder;
  folder.Write("target.txt", "before\n");
  fs::create_symlink(folder.Path("target.txt"), folder.Path("link.txt"));
  std::string error;
  AtomicFile viaLink;
  ASSERT_TRUE(viaLink.Open(folder.Path("link.txt"), error)) << error;
  viaLink.Write("after\n");
  ASSERT_TRUE(viaLink.Close(error)) << error;
  EXPECT_TRUE(fs::is_symlink(folder.Path("link.txt")));
  EXPECT_EQ("after\n", folder.Read("target.txt"));
}

// What stands at a path: its kind and which file it is.
struct Node {
  mode_t kind = 0;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Node&) const = default;
};
Node NodeAt(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  return {static_cast<mode_t>(info.st_mode & S_IFMT), info.st_dev, info.st_ino};
}

// Opened for reading and writing, a FIFO takes what is written into it without a reader waiting,
// and keeps it for Drain.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NONBLOCK)) {}
  ~FifoReader() { close(fd_); }
  std::string Drain() const {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
  }

 private:
  int fd_;
};

TEST(AtomicFileTest, ADeviceOrAFifoIsWrittenDirectlyNeverReplaced) {
  Folder folder;
  ASSERT_EQ(0, mkfifo(folder.Path("fifo").c_str(), 0600));
  // A device of this folder's own (the null device's numbers), never the system's /dev.
  const bool device = mknod(folder.Path("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  FifoReader reader(folder.Path("fifo"));
  for (const char* name : {"fifo", "device"}) {
    if (std::string(name) == "device" && !device) {
      std::printf("no device node could be made here (%s): only the FIFO is tried\n", std::strerror(errno));
      continue;
    }
    const Node before = NodeAt(folder.Path(name));
    std::string error;
    ASSERT_TRUE(AtomicFile::WriteWhole(folder.Path(name), "written\n", error)) << name << ": " << error;
    EXPECT_EQ(before, NodeAt(folder.Path(name))) << name << " is the same node, not a file renamed over it";
  }
  EXPECT_EQ("written\n", reader.Drain());
  EXPECT_EQ(device ? 2u : 1u, folder.Entries()) << "no temporary file was made";
}

TEST(AtomicFileTest, APathThatBecomesAFifoWhileTheFileIsWrittenIsLeftAsItIs) {
  Folder folder;
  std::string error;
  AtomicFile file;
  ASSERT_TRUE(file.Open(folder.Path("out.json"), error)) << error;
  file.Write("{}\n");
  ASSERT_EQ(0, mkfifo(folder.Path("out.json").c_str(), 0600));
  EXPECT_FALSE(file.Close(error));
  EXPECT_EQ("cannot write " + folder.Path("out.json") +
                ": it became a device or FIFO while it was written, and is left as it is",
            error);
  EXPECT_EQ(static_cast<mode_t>(S_IFIFO), NodeAt(folder.Path("out.json")).kind);
  EXPECT_EQ(1u, folder.Entries()) << "the temporary file is removed";
}

TEST(AtomicFileTest, WritersOfOnePathEachHaveATemporaryFileOfTheirOwn) {
  Folder folder;
  std::string error;
  AtomicFile first;
  AtomicFile second;
  ASSERT_TRUE(first.Open(folder.Path("Lists.csv.enc"), error)) << error;
  ASSERT_TRUE(second.Open(folder.Path("Lists.csv.enc"), error)) << error;
  EXPECT_EQ(2u, folder.Entries());
  first.Write("first\n");
  second.Write("second\n");
  ASSERT_TRUE(first.Close(error)) << error;
  ASSERT_TRUE(second.Close(error)) << error;
  EXPECT_EQ("second\n", folder.Read("Lists.csv.enc")) << "the last one whole, not a mixture";
  EXPECT_EQ(1u, folder.Entries());
}

// A process that has ended and been reaped: its id names no process now.
pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(AtomicFileTest, TheLeftoversOfAWriterThatEndedAreRemovedAndSaidOnlyThose) {
  Folder folder;
  const std::string ended = std::to_string(EndedProcess());
  const std::string running = std::to_string(getpid());
  struct Case {
    const char* name;
    std::string file;
    bool locked;  // held by a writer this process cannot see
    bool removed;
  };
  const Case kCases[] = {
      {"a writer that ended", ".out.txt.quorvel-" + ended + "-Ab12Cd", false, true},
      {"a writer that runs", ".out.txt.quorvel-" + running + "-Ab12Cd", false, false},
      {"a writer that ended, its file held by another", ".out.txt.quorvel-" + ended + "-Zz99zz", true, false},
      {"another file's", ".other.txt.quorvel-" + ended + "-Ab12Cd", false, false},
      {"a name of another shape", ".out.txt.quorvel-" + ended + "-Ab12", false, false},
      {"without a process", ".out.txt.quorvel-Ab12Cd", false, false},
  };
  std::vector<int> held;
  for (const Case& c : kCases) {
    folder.Write(c.file, "half a file");
    if (c.locked) {
      held.push_back(open(folder.Path(c.file).c_str(), O_RDONLY));
      ASSERT_EQ(0, flock(held.back(), LOCK_EX));
    }
  }
  ::testing::internal::CaptureStderr();
  std::string error;
  ASSERT_TRUE(AtomicFile::WriteWhole(folder.Path("out.txt"), "whole\n", error, nullptr)) << error;
  const std::string said = ::testing::internal::GetCapturedStderr();
  for (int fd : held) close(fd);
  for (const Case& c : kCases) {
    EXPECT_EQ(!c.removed, fs::exists(folder.Path(c.file))) << c.name;
    EXPECT_EQ(c.removed, said.find(folder.Path(c.file) + " (") != std::string::npos) << c.name << ": " << said;
  }
  EXPECT_NE(std::string::npos,
            said.find("quorvel: removed " + folder.Path(kCases[0].file) + " (11 bytes), the temporary file of "))
      << said;
  EXPECT_EQ("whole\n", folder.Read("out.txt"));
}

TEST(AtomicFileTest, ATemporaryFileNamesItsWriterAndIsHeldWhileItIsWritten) {
  Folder folder;
  std::string error;
  AtomicFile file;
  ASSERT_TRUE(file.Open(folder.Path("out.txt"), error)) << error;
  std::string temporary;
  for (const auto& entry : fs::directory_iterator(folder.Path(""))) {
    if (entry.path().filename() != "out.txt") temporary = entry.path().filename();
  }
  EXPECT_TRUE(temporary.starts_with(".out.txt.quorvel-" + std::to_string(getpid()) + "-")) << temporary;
  const int other = open(folder.Path(temporary).c_str(), O_RDONLY);
  EXPECT_NE(0, flock(other, LOCK_EX | LOCK_NB)) << "the writer holds it";
  close(other);
  // A second writer of the same path leaves the first one's file alone.
  EXPECT_EQ(std::vector<std::string>{}, AtomicFile::RemoveLeftovers(folder.Path("out.txt"), "quorvel"));
  file.Write("x");
  ASSERT_TRUE(file.Close(error)) << error;
}

}  // namespace
}  // namespace quorvel::host
