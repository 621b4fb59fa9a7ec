#include "host/batch/input_digests.h"

#include <cerrno>

namespace quorvel::host {

// One input being read: the stream under the wrapper and the digest so far.
struct InputDigests::Reading {
  std::FILE* file;
  void (*close)(std::FILE*);
  Digest* digest;
  Sha256 sha;
};

ssize_t InputDigests::ReadThrough(void* cookie, char* buffer, size_t size) {
  auto* reading = static_cast<Reading*>(cookie);
  const size_t n = std::fread(buffer, 1, size, reading->file);
  if (n == 0) {
    if (std::ferror(reading->file)) {
      if (errno == 0) errno = EIO;
      return -1;
    }
    reading->digest->readToEnd = true;
    return 0;
  }
  reading->sha.Add(buffer, n);
  reading->digest->bytesRead += n;
  return static_cast<ssize_t>(n);
}

int InputDigests::CloseThrough(void* cookie) {
  auto* reading = static_cast<Reading*>(cookie);
  reading->digest->sha256 = reading->sha.HexDigest();
  reading->close(reading->file);
  return 0;
}

InputDigests::InputDigests(size_t inputs) : digests_(inputs) {}

InputDigests::~InputDigests() = default;

std::FILE* InputDigests::Wrap(size_t input, std::FILE* file, void (*close)(std::FILE*)) {
  Digest& digest = digests_[input];
  digest = Digest{};
  digest.opened = true;
  readings_.emplace_back(new Reading{file, close, &digest, {}});
  cookie_io_functions_t functions{};
  functions.read = ReadThrough;
  functions.close = CloseThrough;
  std::FILE* wrapper = fopencookie(readings_.back().get(), "rb", functions);
  if (!wrapper) {
    readings_.pop_back();
    digest.opened = false;
    return file;
  }
  return wrapper;
}

}  // namespace quorvel::host
