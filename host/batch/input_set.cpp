#include "host/batch/input_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/batch/input_digests.h"

namespace quorvel::host {

InputSet::InputSet(std::vector<std::string> paths) : paths_(std::move(paths)) {
  if (paths_.empty()) paths_.push_back("-");
  streams_.resize(paths_.size());
}

InputSet::~InputSet() {
  for (size_t i = 0; i < streams_.size(); ++i) Close(i);
}

std::string InputSet::Name(size_t input) const { return IsStandardInput(input) ? "standard input" : paths_[input]; }

std::string InputSet::Where(size_t input, uint64_t line) const { return Name(input) + " line " + std::to_string(line); }

std::FILE* InputSet::OpenStream(size_t input, std::FILE* raw) {
  Stream& stream = streams_[input];
  stream.raw = raw;
  stream.file = raw && digests_ ? digests_->Wrap(input, raw, CloseRaw) : raw;
  return stream.file;
}

void InputSet::Remember(Stream& stream, std::FILE* raw) {
  struct stat info;
  if (fstat(fileno(raw), &info) != 0 || !S_ISREG(info.st_mode)) return;
  stream.regular = true;
  stream.device = info.st_dev;
  stream.inode = info.st_ino;
  stream.size = info.st_size;
  stream.modified = info.st_mtim;
}

void InputSet::CloseRaw(std::FILE* file) {
  if (file && file != stdin) std::fclose(file);
}

std::FILE* InputSet::Open(size_t input, std::string& error) {
  Stream& stream = streams_[input];
  if (stream.resting) {
    stream.resting = false;
    std::FILE* raw = std::fopen(paths_[input].c_str(), "rb");
    struct stat info;
    if (!raw) {
      error = "cannot open " + paths_[input] + ": " + std::strerror(errno);
      return nullptr;
    }
    if (fstat(fileno(raw), &info) != 0 || info.st_dev != stream.device || info.st_ino != stream.inode) {
      error = "cannot read " + paths_[input] + ": it was replaced by another file after it was checked";
      std::fclose(raw);
      return nullptr;
    }
    // Digested afresh: what is grouped is read from the start again.
    return OpenStream(input, raw);
  }
  if (stream.opened) {
    if (!stream.file) error = "cannot read " + Name(input) + ": it was closed";
    return stream.file;
  }
  stream.opened = true;
  if (IsStandardInput(input)) {
    Remember(stream, stdin);
    return OpenStream(input, stdin);
  }
  const std::string& path = paths_[input];
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "cannot read " + path + ": it is a folder";
    return nullptr;
  }
  // The path is opened as given, never handed to a shell. Opening a FIFO waits for its writer.
  std::FILE* raw = std::fopen(path.c_str(), "rb");
  if (!raw) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  Remember(stream, raw);
  return OpenStream(input, raw);
}

std::string InputSet::Changed(size_t input) const {
  const Stream& stream = streams_[input];
  struct stat now;
  if (!stream.regular || !stream.raw || fstat(fileno(stream.raw), &now) != 0) return {};
  const std::string name = Name(input);
  if (!IsStandardInput(input)) {
    struct stat atPath;
    if (stat(paths_[input].c_str(), &atPath) != 0) return name + " was removed while it was read";
    if (atPath.st_dev != stream.device || atPath.st_ino != stream.inode) {
      return name + " was replaced by another file while it was read";
    }
  }
  if (now.st_size != stream.size) {
    return name + " changed while it was read: it was " + std::to_string(stream.size) + " bytes when opened and is " +
           std::to_string(now.st_size) + " bytes now (cut short, or written to)";
  }
  if (now.st_mtim.tv_sec != stream.modified.tv_sec || now.st_mtim.tv_nsec != stream.modified.tv_nsec) {
    return name + " changed while it was read: it was written to (its modification time changed)";
  }
  return {};
}

void InputSet::Close(size_t input) {
  Stream& stream = streams_[input];
  if (stream.file != stream.raw) {
    std::fclose(stream.file);  // the digesting stream, which closes the file under it
  } else {
    CloseRaw(stream.raw);
  }
  stream.file = stream.raw = nullptr;
  stream.start.clear();
  stream.start.shrink_to_fit();
}

bool InputSet::Rest(size_t input) {
  Stream& stream = streams_[input];
  struct stat info;
  if (paths_.size() <= kOpenAtOnce || !stream.raw || IsStandardInput(input) || fstat(fileno(stream.raw), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return false;
  }
  Close(input);
  stream.resting = true;  // known again by what Open remembered of it
  stream.start.clear();
  stream.consumed = 0;
  return true;
}

bool InputSet::StartsInItsTurn(size_t input) const {
  if (input == 0) return false;
  struct stat info;
  // stat does not open a FIFO, so it never waits for a writer.
  const int rc = IsStandardInput(input) ? fstat(STDIN_FILENO, &info) : stat(paths_[input].c_str(), &info);
  return rc == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode));
}

uint64_t InputSet::TotalBytes() const {
  uint64_t total = 0;
  for (size_t i = 0; i < paths_.size(); ++i) {
    struct stat info;
    int rc = IsStandardInput(i) ? fstat(STDIN_FILENO, &info) : stat(paths_[i].c_str(), &info);
    if (rc != 0 || !S_ISREG(info.st_mode)) return 0;
    total += static_cast<uint64_t>(info.st_size);
  }
  return total;
}

bool InputSet::IsInput(const std::string& path) const {
  struct stat target;
  // Only a regular file is lost by truncating it; devices such as /dev/null are fine to share.
  if (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
  for (size_t i = 0; i < paths_.size(); ++i) {
    struct stat info;
    int rc = IsStandardInput(i) ? fstat(STDIN_FILENO, &info) : stat(paths_[i].c_str(), &info);
    if (rc == 0 && info.st_dev == target.st_dev && info.st_ino == target.st_ino) return true;
  }
  return false;
}

}  // namespace quorvel::host
