#include "host/refdata/folder_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "host/base/sha256.h"
#include "refdata/reference_files.h"

namespace quorvel::host {
namespace {

constexpr size_t kReadSize = 256 * 1024;

// Adds one file as name, NUL, length, bytes. False with error set when it cannot be read whole.
bool AddFile(Sha256& digest, const std::string& folder, const char* name, std::vector<char>& buffer, uint64_t& size,
             std::string& error, std::string* fileDigest) {
  std::optional<Sha256> own;
  if (fileDigest) own.emplace();
  const std::string path = folder + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot be opened: " + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = path + ": not a file";
    return false;
  }
  size = static_cast<uint64_t>(info.st_size);
  digest.Add(name, std::strlen(name) + 1);  // the name and its terminating zero byte
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(size >> (56 - 8 * i));
  digest.Add(length, sizeof length);
  uint64_t read = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": cannot be read: " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    digest.Add(buffer.data(), static_cast<size_t>(n));
    if (own) own->Add(buffer.data(), static_cast<size_t>(n));
    read += static_cast<uint64_t>(n);
  }
  close(fd);
  if (read != size) {
    error = path + ": changed while it was read";
    return false;
  }
  if (own) *fileDigest = own->HexDigest();
  return true;
}

}  // namespace

std::string FolderDigest::Compute(const std::string& folder, std::array<uint64_t, 6>& sizes, std::string& error,
                                  std::array<std::string, 6>* files) {
  Sha256 digest;
  std::vector<char> buffer(kReadSize);
  for (size_t i = 0; i < ReferenceFiles::kNames.size(); ++i) {
    if (!AddFile(digest, folder, ReferenceFiles::kNames[i], buffer, sizes[i], error, files ? &(*files)[i] : nullptr)) {
      return {};
    }
  }
  return digest.HexDigest();
}

}  // namespace quorvel::host
