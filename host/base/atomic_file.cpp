#include "host/base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace quorvel::host {
namespace {

constexpr size_t kBuffer = 1 << 20;
// What Close reports for a path that became a device or FIFO while the file was written.
constexpr int kBecameSpecial = -1;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when path names something that is there and is not a regular file: a device or a FIFO
// (or a folder or socket, which opening then refuses), which no file may be renamed over.
bool IsSpecial(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// A temporary file is named ".NAME.quorvel-PID-XXXXXX": the file it becomes, the process that
// writes it, and mkostemp's six characters. The writer holds a lock on it while it writes.
constexpr std::string_view kTemporaryMark = ".quorvel-";
constexpr size_t kUniqueCharacters = 6;

std::string TemporaryPrefix(const std::string& folder, const std::string& base) {
  return folder + "/." + base + std::string(kTemporaryMark);
}

// The writer's process named by a temporary file's name (an entry of the folder) for the file
// base, or 0 when the name is not one of those.
pid_t WriterOf(std::string_view entry, const std::string& base) {
  const std::string prefix = "." + base + std::string(kTemporaryMark);
  if (!entry.starts_with(prefix)) return 0;
  entry.remove_prefix(prefix.size());
  const size_t dash = entry.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || entry.size() - dash - 1 != kUniqueCharacters) return 0;
  pid_t pid = 0;
  for (char c : entry.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : entry.substr(dash + 1)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return 0;
  }
  return pid;
}

// True when the process runs (here, or in a namespace this one sees), so its file is in use.
bool Runs(pid_t pid) { return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM; }

// Removes path when it is a regular file of this user that no writer holds; its size when it
// was removed, else -1.
off_t RemoveUnheld(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info;
  off_t removed = -1;
  // The lock tells a writer that runs where its process cannot be seen (another host sharing the
  // folder, another process namespace): it holds the lock until it closes the file.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      unlink(path.c_str()) == 0) {
    removed = info.st_size;
  }
  close(fd);
  return removed;
}

// A rename is on disk only once the folder that holds the name is; a folder that cannot be
// synchronised (some file systems refuse) has the name all the same.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

AtomicFile::~AtomicFile() {
  if (!temporaryPath_.empty()) {
    Discard();
  } else if (file_) {
    std::string ignored;
    Close(ignored);
  }
}

std::string AtomicFile::Named() const { return "cannot write " + name_ + ": "; }

bool AtomicFile::Open(const std::string& path, std::string& error, InterruptWatch* watch, std::string what) {
  watch_ = watch;
  if (path.empty() || path == "-") {
    file_ = stdout;
    name_ = "standard output";
    if (watch_) ticket_ = watch_->Register("", "the output on standard output is incomplete");
    std::setvbuf(file_, nullptr, _IOFBF, kBuffer);
    return true;
  }
  name_ = what.empty() ? path : std::move(what) + " " + path;
  path_ = path;
  struct stat info;
  bool exists = stat(path.c_str(), &info) == 0;
  // A device or a FIFO cannot be replaced by a file: it is written as it is.
  if (exists && !S_ISREG(info.st_mode)) {
    // The path is opened as given, never handed to a shell.
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
      error = Named() + std::strerror(errno);
      return false;
    }
    if (watch_) ticket_ = watch_->Register("", "the output to " + path + " is incomplete");
    std::setvbuf(file_, nullptr, _IOFBF, kBuffer);
    return true;
  }
  // A symbolic link stays one: the file it names is what gets replaced.
  char resolved[PATH_MAX];
  if (exists && realpath(path.c_str(), resolved)) path_ = resolved;
  if (exists) {
    mode_ = info.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
  }
  RemoveLeftovers(path_, watch_ ? watch_->Command() : "quorvel");
  // mkostemp makes the name unique to this writer, even among writers of one process.
  std::string pattern = TemporaryPrefix(FolderOf(path_), BaseName(path_)) + std::to_string(getpid()) + "-XXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error = Named() + std::strerror(errno);
    return false;
  }
  // Held until the file is closed: a file system that has no locks leaves the process id alone to
  // say the file is in use.
  flock(fd, LOCK_EX | LOCK_NB);
  temporaryPath_ = pattern;
  if (watch_) {
    ticket_ = watch_->Register(temporaryPath_, exists ? path + " is left as it was" : "no " + path + " was written");
  }
  file_ = fdopen(fd, "wb");
  if (!file_) {
    error = Named() + std::strerror(errno);
    close(fd);
    Discard();
    return false;
  }
  std::setvbuf(file_, nullptr, _IOFBF, kBuffer);
  return true;
}

bool AtomicFile::Write(std::string_view text) {
  if (!failed_ && !text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) Fail();
  return !failed_;
}

bool AtomicFile::Close(std::string& error) {
  if (!file_) return !failed_;
  if (!failed_ && std::fflush(file_) != 0) Fail();
  // On disk before it takes the path: a crash cannot leave an empty file in its place.
  if (!failed_ && !temporaryPath_.empty() && (fchmod(fileno(file_), mode_) != 0 || fsync(fileno(file_)) != 0)) Fail();
  if (file_ != stdout && std::fclose(file_) != 0 && !failed_) Fail();
  file_ = nullptr;
  if (!failed_ && !temporaryPath_.empty()) {
    // Made a device or FIFO meanwhile (by whom may be root): renaming would replace it.
    if (IsSpecial(path_)) {
      Fail(kBecameSpecial);
    } else if (watch_ ? watch_->RenameAndForget(ticket_, temporaryPath_, path_)
                      : std::rename(temporaryPath_.c_str(), path_.c_str()) == 0) {
      temporaryPath_.clear();
      SyncFolder(FolderOf(path_));
    } else {
      Fail();
    }
  }
  if (failed_) {
    error =
        Named() + (errno_ == kBecameSpecial ? "it became a device or FIFO while it was written, and is left as it is"
                                            : std::strerror(errno_));
    Discard();
    return false;
  }
  if (watch_ && ticket_ >= 0) watch_->Forget(ticket_);
  ticket_ = -1;
  return true;
}

void AtomicFile::Discard() {
  if (file_) {
    if (file_ != stdout) std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporaryPath_.empty()) {
    unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
  }
  if (watch_ && ticket_ >= 0) watch_->Forget(ticket_);
  ticket_ = -1;
}

std::vector<std::string> AtomicFile::RemoveLeftovers(const std::string& path, const std::string& command) {
  std::vector<std::string> removed;
  const std::string folder = FolderOf(path);
  const std::string base = BaseName(path);
  DIR* listing = opendir(folder.c_str());
  if (!listing) return removed;
  std::vector<std::pair<std::string, pid_t>> leftovers;
  while (const dirent* entry = readdir(listing)) {
    const pid_t writer = WriterOf(entry->d_name, base);
    if (writer > 0 && !Runs(writer)) leftovers.emplace_back(entry->d_name, writer);
  }
  closedir(listing);
  for (const auto& [name, writer] : leftovers) {
    const off_t size = RemoveUnheld(folder + "/" + name);
    if (size < 0) continue;
    removed.push_back(folder + "/" + name);
    std::fprintf(stderr,
                 "%s: removed %s/%s (%lld bytes), the temporary file of %s left by an earlier run (process %d) that "
                 "ended before it was finished\n",
                 command.c_str(), folder.c_str(), name.c_str(), static_cast<long long>(size), path.c_str(),
                 static_cast<int>(writer));
  }
  return removed;
}

bool AtomicFile::WriteWhole(const std::string& path, std::string_view bytes, std::string& error, InterruptWatch* watch,
                            std::string what) {
  AtomicFile file;
  if (!file.Open(path, error, watch, std::move(what))) return false;
  file.Write(bytes);
  return file.Close(error);
}

void AtomicFile::Fail(int error) {
  failed_ = true;
  errno_ = error ? error : (errno ? errno : EIO);
}

}  // namespace quorvel::host
