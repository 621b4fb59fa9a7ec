#include "host/batch/output_file.h"

#include <cerrno>
#include <cstring>

namespace quorvel::host {
namespace {
constexpr size_t kBuffer = 1 << 20;
}

OutputFile::~OutputFile() {
  std::string ignored;
  if (file_) Close(ignored);
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  if (path.empty() || path == "-") {
    file_ = stdout;
    name_ = "standard output";
  } else {
    // The path is opened as given, never handed to a shell.
    file_ = std::fopen(path.c_str(), "wb");
    name_ = path;
    if (!file_) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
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
  if (file_ != stdout && std::fclose(file_) != 0 && !failed_) Fail();
  file_ = nullptr;
  if (failed_) error = "cannot write " + name_ + ": " + std::strerror(errno_);
  return !failed_;
}

void OutputFile::Fail() {
  failed_ = true;
  errno_ = errno ? errno : EIO;
}

}  // namespace quorvel::host
