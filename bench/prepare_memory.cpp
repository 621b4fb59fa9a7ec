// The memory a prepared plug-in holds, as the operating system sees it: the resident size of this
// process (as ps shows it) before CS_Prepare and after it, then after malloc_trim gives back what
// the heap keeps free, beside the heap in use and the plaintext size of the folder (the sum of its
// enciphered files). A fresh process per folder, so nothing of an earlier preparation is counted.
// bench/run_refdata_bench runs it on the large synthetic folder and its variant with a large
// code-description file.
// Usage: prepare_memory LIBRARY REFDATA_FOLDER
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

int64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

double Megabytes(int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY REFDATA_FOLDER\n", argv[0]);
    return 1;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto prepare = reinterpret_cast<bool (*)(const char*)>(dlsym(library, "CS_Prepare"));
  if (!prepare) {
    std::fprintf(stderr, "%s: %s has no CS_Prepare\n", argv[0], argv[1]);
    return 1;
  }
  std::string folder = argv[2];
  if (folder.empty() || folder.back() != '/') folder += '/';
  int64_t plaintext = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".enc") plaintext += static_cast<int64_t>(entry.file_size());
  }
  const int64_t residentBefore = ResidentBytes();
  const int64_t heapBefore = HeapInUse();
  if (!prepare(folder.c_str())) {
    std::fprintf(stderr, "%s: %s does not prepare\n", argv[0], folder.c_str());
    return 1;
  }
  const int64_t resident = ResidentBytes() - residentBefore;
  const int64_t heap = HeapInUse() - heapBefore;
  malloc_trim(0);
  const int64_t trimmed = ResidentBytes() - residentBefore;
  std::printf(
      "plaintext %.1f MB; resident after CS_Prepare %.1f MB (%.2fx), after malloc_trim %.1f MB (%.2fx); "
      "heap in use %.1f MB (%.2fx)\n",
      Megabytes(plaintext), Megabytes(resident), static_cast<double>(resident) / static_cast<double>(plaintext),
      Megabytes(trimmed), static_cast<double>(trimmed) / static_cast<double>(plaintext), Megabytes(heap),
      static_cast<double>(heap) / static_cast<double>(plaintext));
  // Without the library's destructors, so that a heap profiler sees what the preparation holds as
  // memory never given back.
  std::fflush(stdout);
  _exit(0);
}
