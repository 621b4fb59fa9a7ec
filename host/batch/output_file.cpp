#include "host/batch/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::host {
namespace {

constexpr size_t kBuffer = 1 << 20;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OutputFile::~OutputFile() {
  if (!temporaryPath_.empty()) {
    Discard();
  } else if (file_) {
    std::string ignored;
    Close(ignored);
  }
}

bool OutputFile::Open(const std::string& path, std::string& error, InterruptWatch* watch) {
  watch_ = watch;
  if (path.empty() || path == "-") {
    file_ = stdout;
    name_ = "standard output";
    if (watch_) ticket_ = watch_->Register("", "the output on standard output is incomplete");
    std::setvbuf(file_, nullptr, _IOFBF, kBuffer);
    return true;
  }
  name_ = path;
  path_ = path;
  struct stat info;
  bool exists = stat(path.c_str(), &info) == 0;
  // A device or a FIFO cannot be replaced by a file: it is written as it is.
  if (exists && !S_ISREG(info.st_mode)) {
    // The path is opened as given, never handed to a shell.
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
      error = "cannot write " + path + ": " + std::strerror(errno);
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
  std::string pattern = FolderOf(path_) + "/." + BaseName(path_) + ".quorvel-XXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  temporaryPath_ = pattern;
  if (watch_) {
    ticket_ = watch_->Register(temporaryPath_, exists ? path + " is left as it was" : "no " + path + " was written");
  }
  file_ = fdopen(fd, "wb");
  if (!file_) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    close(fd);
    Discard();
    return false;
  }
  std::setvbuf(file_, nullptr, _IOFBF, kBuffer);
  return true;
}

bool OutputFile::Write(const std::string& text) {
  if (!failed_ && !text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) Fail();
  return !failed_;
}

bool OutputFile::Close(std::string& error) {
  if (!file_) return !failed_;
  if (!failed_ && std::fflush(file_) != 0) Fail();
  // On disk before it takes the output's name: a crash cannot leave an empty file in its place.
  if (!failed_ && !temporaryPath_.empty() && (fchmod(fileno(file_), mode_) != 0 || fsync(fileno(file_)) != 0)) Fail();
  if (file_ != stdout && std::fclose(file_) != 0 && !failed_) Fail();
  file_ = nullptr;
  if (!failed_ && !temporaryPath_.empty()) {
    bool renamed = watch_ ? watch_->RenameAndForget(ticket_, temporaryPath_, path_)
                          : std::rename(temporaryPath_.c_str(), path_.c_str()) == 0;
    if (renamed) {
      temporaryPath_.clear();
    } else {
      Fail();
    }
  }
  if (failed_) {
    error = "cannot write " + name_ + ": " + std::strerror(errno_);
    Discard();
    return false;
  }
  if (watch_ && ticket_ >= 0) watch_->Forget(ticket_);
  ticket_ = -1;
  return true;
}

void OutputFile::Discard() {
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

void OutputFile::Fail() {
  failed_ = true;
  errno_ = errno ? errno : EIO;
}

}  // namespace quorvel::host
