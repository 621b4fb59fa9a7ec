#include "host/batch/input_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::host {

InputSet::InputSet(std::vector<std::string> paths) : paths_(std::move(paths)) {
  if (paths_.empty()) paths_.push_back("-");
}

std::string InputSet::Name(size_t input) const { return IsStandardInput(input) ? "standard input" : paths_[input]; }

std::string InputSet::Where(size_t input, uint64_t line) const { return Name(input) + " line " + std::to_string(line); }

std::FILE* InputSet::Open(size_t input, std::string& error) const {
  if (IsStandardInput(input)) return stdin;
  const std::string& path = paths_[input];
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "cannot read " + path + ": it is a folder";
    return nullptr;
  }
  // The path is opened as given, never handed to a shell.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) error = "cannot open " + path + ": " + std::strerror(errno);
  return file;
}

void InputSet::Close(std::FILE* file) {
  if (file && file != stdin) std::fclose(file);
}

bool InputSet::CheckReadable(std::string& error) const {
  for (size_t i = 0; i < paths_.size(); ++i) {
    std::FILE* file = Open(i, error);
    if (!file) return false;
    Close(file);
  }
  return true;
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
