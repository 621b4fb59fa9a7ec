// Heap allocations per CS_Process call in steady state: each request of each file is answered
// once to warm up, then again while the process's allocations are counted. Prints, per file, the
// calls, the mean and the largest count, and how many calls made more than two.
// Usage: allocation_counts LIBRARY REFDATA_FOLDER FILE...
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/allocation_counter.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s LIBRARY REFDATA_FOLDER FILE...\n", argv[0]);
    return 1;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto prepare = reinterpret_cast<bool (*)(const char*)>(dlsym(library, "CS_Prepare"));
  auto process = reinterpret_cast<uint32_t (*)(int32_t, const char*, char*, uint64_t)>(dlsym(library, "CS_Process"));
  if (!prepare || !process || !prepare(argv[2])) {
    std::fprintf(stderr, "%s: cannot prepare %s\n", argv[0], argv[2]);
    return 1;
  }
  std::vector<char> reply(1 << 20);
  for (int f = 3; f < argc; ++f) {
    std::ifstream in(argv[f]);
    std::vector<std::string> requests;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) requests.push_back(line);
    }
    int64_t total = 0;
    int64_t most = 0;
    int64_t overTwo = 0;
    for (const std::string& request : requests) {
      process(0, request.c_str(), reply.data(), reply.size());
      int64_t count = 0;
      {
        quorvel::testing::AllocationCounter counter;
        process(0, request.c_str(), reply.data(), reply.size());
        count = counter.Count();
      }
      total += count;
      most = std::max(most, count);
      if (count > 2) ++overTwo;
    }
    std::printf("%-60s %6zu calls, %8.1f allocations a call on average, at most %lld, %lld calls over 2\n", argv[f],
                requests.size(), requests.empty() ? 0.0 : static_cast<double>(total) / requests.size(),
                static_cast<long long>(most), static_cast<long long>(overTwo));
  }
  return 0;
}
