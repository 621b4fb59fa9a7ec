#include "refdata/plaintext_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

#include "refdata/blowfish.h"

namespace quorvel {
namespace {

constexpr size_t kReadStep = 1 << 16;
// A share of the work no smaller than this, so that a thread has enough to do.
constexpr size_t kLeastShare = 256 << 10;
constexpr unsigned kMostThreads = 8;

// Reads path whole into text, its size into bytes; "" when it was, else why not.
std::string ReadWhole(const std::string& path, std::vector<char>& text, uint64_t& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return error == ENOENT ? "is missing" : "cannot be opened: " + std::generic_category().message(error);
  }
  std::string problem;
  struct stat status {};
  const bool known = ::fstat(fd, &status) == 0;
  if (known && S_ISDIR(status.st_mode)) {
    problem = "is a folder, not a file";
  } else {
    // Room for the end-of-file read too, so that a file is never copied to grow.
    if (known && S_ISREG(status.st_mode)) text.reserve(static_cast<size_t>(status.st_size) + kReadStep);
    size_t used = 0;
    while (true) {
      if (text.size() < used + kReadStep) text.resize(used + kReadStep);
      const ssize_t got = ::read(fd, text.data() + used, kReadStep);
      if (got > 0) {
        used += static_cast<size_t>(got);
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        problem = "could not be read: " + std::generic_category().message(errno);
        break;
      }
    }
    // A final partial block cannot be deciphered; the reader drops it too.
    bytes = used;
    text.resize(used & ~size_t{7});
  }
  ::close(fd);
  if (!problem.empty()) std::vector<char>().swap(text);
  return problem;
}

struct Stretch {
  char* data;
  size_t blocks;
};

}  // namespace

std::vector<PlaintextFiles::File> PlaintextFiles::Read(const std::string& folder, const std::string& key,
                                                       std::span<const char* const> names) {
  std::vector<File> files(names.size());
  if (key.empty()) {
    for (File& file : files) file.problem = "cannot be deciphered without a key";
    return files;
  }
  size_t total = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    files[i].problem = ReadWhole(folder + names[i], files[i].text, files[i].bytes);
    files[i].opened = files[i].problem.empty();
    total += files[i].text.size();
  }
  Blowfish cipher;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = total < kParallelBytes ? 1 : std::min<size_t>({cores, kMostThreads, total / kLeastShare});
  // Every file cut into stretches of about an even share of the whole.
  std::vector<Stretch> stretches;
  const size_t share = std::max<size_t>(8, (total / threads + 7) & ~size_t{7});
  for (File& file : files) {
    for (size_t at = 0; at < file.text.size(); at += share) {
      stretches.push_back(Stretch{file.text.data() + at, (std::min(share, file.text.size() - at)) / 8});
    }
  }
  auto decipher = [&cipher, &stretches](size_t first, size_t step) {
    for (size_t i = first; i < stretches.size(); i += step) {
      cipher.DecryptBlocksLittleEndian(reinterpret_cast<uint8_t*>(stretches[i].data), stretches[i].blocks);
    }
  };
  std::vector<std::thread> helpers;
  // Reserved first: a thread is never left to a vector that fails to grow.
  helpers.reserve(threads);
  size_t started = 1;
  try {
    for (; started < threads; ++started) helpers.emplace_back(decipher, started, threads);
  } catch (const std::system_error&) {
    // No more threads to be had: the stretches of the ones that did not start are done here.
  }
  decipher(0, threads);
  for (size_t t = started; t < threads; ++t) decipher(t, threads);
  for (std::thread& helper : helpers) helper.join();
  return files;
}

}  // namespace quorvel
