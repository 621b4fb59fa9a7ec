// Calls one export of a plug-in (CS_Process or CS_Explain) a fixed number of times on the APC
// benchmark spell of a given number of episodes, or on the requests of a file taken in turn, for
// instruction counts under callgrind, which repeat exactly where timings do not: the count of a run
// minus that of a run of 0 calls, divided by the calls, is the cost of one.
// bench/run_instruction_counts runs it for two plug-ins.
// Usage: process_driver LIBRARY REFDATA_FOLDER EXPORT EPISODES|REQUEST_FILE CALLS
#include <dlfcn.h>

#include <cctype>
#include <fstream>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apc_spells.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s LIBRARY REFDATA_FOLDER EXPORT EPISODES|REQUEST_FILE CALLS\n", argv[0]);
    return 1;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto prepare = reinterpret_cast<bool (*)(const char*)>(dlsym(library, "CS_Prepare"));
  auto call = reinterpret_cast<uint32_t (*)(int32_t, const char*, char*, uint64_t)>(dlsym(library, argv[3]));
  if (!prepare || !call || !prepare(argv[2])) {
    std::fprintf(stderr, "%s: cannot prepare %s, or it has no %s\n", argv[0], argv[2], argv[3]);
    return 1;
  }
  std::vector<std::string> requests;
  if (std::isdigit(static_cast<unsigned char>(argv[4][0]))) {
    requests.push_back(quorvel::bench::Spell(std::atoi(argv[4])));
  } else {
    std::ifstream in(argv[4]);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) requests.push_back(line);
    }
    if (requests.empty()) {
      std::fprintf(stderr, "%s: no requests in %s\n", argv[0], argv[4]);
      return 1;
    }
  }
  std::vector<char> reply(1 << 20);
  uint64_t bytes = 0;
  const int calls = std::atoi(argv[5]);
  for (int i = 0; i < calls; ++i) {
    const std::string& request = requests[static_cast<size_t>(i) % requests.size()];
    bytes += call(0, request.c_str(), reply.data(), reply.size());
  }
  std::printf("%llu bytes in %d replies\n", static_cast<unsigned long long>(bytes), calls);
  return 0;
}
