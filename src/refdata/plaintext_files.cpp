#include "refdata/plaintext_files.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "refdata/blowfish.h"

namespace quorvel {
namespace {

constexpr size_t kReadStep = 1 << 16;
// A share of the work no smaller than this, so that a thread has enough to do.
constexpr size_t kLeastShare = 256 << 10;
constexpr unsigned kMostThreads = 8;

bool ReadWhole(const std::string& path, std::vector<char>& text) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  std::ifstream input(path, std::ios::in | std::ios::binary);
  if (!input.is_open() || !input) return false;
  const auto size = std::filesystem::file_size(path, error);
  if (!error) text.reserve(static_cast<size_t>(size));
  size_t used = 0;
  while (input) {
    text.resize(used + kReadStep);
    input.read(text.data() + used, static_cast<std::streamsize>(kReadStep));
    used += static_cast<size_t>(input.gcount());
  }
  // A final partial block cannot be deciphered; the reader drops it too.
  text.resize(used & ~size_t{7});
  return true;
}

struct Stretch {
  char* data;
  size_t blocks;
};

}  // namespace

std::vector<PlaintextFiles::File> PlaintextFiles::Read(const std::string& folder, const std::string& key,
                                                       std::span<const char* const> names) {
  std::vector<File> files(names.size());
  if (key.empty()) return files;
  size_t total = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    files[i].opened = ReadWhole(folder + names[i], files[i].text);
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
