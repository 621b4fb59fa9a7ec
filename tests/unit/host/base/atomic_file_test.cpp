// Output written under a temporary name and put in place only when whole: an existing file stays
// as it was until then, keeps its permissions, and a link to it stays a link.
#include "host/base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

TEST(AtomicFileTest, ALinkStaysALinkAndADeviceIsWrittenDirectly) {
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

  AtomicFile device;
  ASSERT_TRUE(device.Open("/dev/null", error)) << error;
  device.Write("anything\n");
  EXPECT_TRUE(device.Close(error)) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace quorvel::host
