// Reference data at scale: the deciphering speed, the whole load beside a bare decipher of the same
// files and beside the integrity check, and the heap the loaded database holds. The folder comes from
// QUORVEL_BENCH_REFDATA, by default the large synthetic folder the build generates
// (build/synthetic/large/refdata/, from bench/generate_refdata.py).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/default_key.h"
#include "host/refdata/refdata_check.h"
#include "refdata/blowfish.h"
#include "refdata/encrypted_csv_reader.h"
#include "refdata/reference_database.h"
#include "support/plugin_library.h"

namespace quorvel {
namespace {

constexpr const char* kKey = kDefaultReferenceKey;

// Heap bytes in use, as malloc counts them (its own overhead per allocation included).
int64_t HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

std::string Folder() {
  const char* folder = std::getenv("QUORVEL_BENCH_REFDATA");
  std::string path = folder ? folder : QUORVEL_BUILD_DIR "/synthetic/large/refdata";
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

int64_t FolderBytes(const std::string& folder) {
  int64_t bytes = 0;
  std::error_code error;
  for (const char* name : ReferenceDatabase::kFileNames) {
    const auto size = std::filesystem::file_size(folder + name, error);
    if (error) return -1;
    bytes += static_cast<int64_t>(size);
  }
  return bytes;
}

Blowfish Keyed() {
  Blowfish cipher;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(kKey), std::strlen(kKey));
  return cipher;
}

// The cipher alone over a buffer in memory, chunk by chunk as the reader deciphers.
void BM_Decipher(benchmark::State& state) {
  const Blowfish cipher = Keyed();
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    for (size_t at = 0; at < data.size(); at += EncryptedCsvReader::kChunkSize) {
      cipher.DecryptBlocksLittleEndian(data.data() + at, EncryptedCsvReader::kChunkSize / 8);
    }
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Decipher)->Arg(8 << 10)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// Reading and deciphering the folder's six files in 4096-byte chunks, with no parsing: the floor
// the whole load is measured against.
void BM_BareDecipherFolder(benchmark::State& state) {
  const std::string folder = Folder();
  const int64_t bytes = FolderBytes(folder);
  if (bytes < 0) {
    state.SkipWithError(("no reference folder at " + folder + "; run bench/run_refdata_bench").c_str());
    return;
  }
  alignas(8) static uint8_t chunk[EncryptedCsvReader::kChunkSize];
  for (auto _ : state) {
    const Blowfish cipher = Keyed();
    for (const char* name : ReferenceDatabase::kFileNames) {
      std::ifstream in;
      in.rdbuf()->pubsetbuf(nullptr, 0);
      in.open(folder + name, std::ios::binary);
      while (in.read(reinterpret_cast<char*>(chunk), sizeof chunk) || in.gcount() > 0) {
        cipher.DecryptBlocksLittleEndian(chunk, static_cast<size_t>(in.gcount()) / 8);
      }
    }
    benchmark::DoNotOptimize(chunk);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_BareDecipherFolder)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The reader over the folder's files, splitting rows into fields but keeping nothing: the load
// less the building of the tables.
void BM_ReadRows(benchmark::State& state) {
  const std::string folder = Folder();
  const int64_t bytes = FolderBytes(folder);
  if (bytes < 0) {
    state.SkipWithError(("no reference folder at " + folder + "; run bench/run_refdata_bench").c_str());
    return;
  }
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const char* name : ReferenceDatabase::kFileNames) {
      EncryptedCsvReader reader;
      reader.Open(folder + name, kKey, ReaderOptions{});
      while (reader.ReadRow() > 0) ++rows;
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReadRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The integrity check every command runs before it prepares a folder: the six files read as the
// loader reads them, each on a thread of its own, with the folder's digest alongside.
void BM_Check(benchmark::State& state) {
  const std::string folder = Folder();
  const int64_t bytes = FolderBytes(folder);
  if (bytes < 0) {
    state.SkipWithError(("no reference folder at " + folder + "; run bench/run_refdata_bench").c_str());
    return;
  }
  for (auto _ : state) {
    const host::RefdataCheck::Result result = host::RefdataCheck::Run(folder, kKey);
    if (!result.Passed()) {
      state.SkipWithError(("the folder fails its check: " + result.Errors().front()).c_str());
      return;
    }
    benchmark::DoNotOptimize(result.digest.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The whole load, and the heap the loaded database holds against the plaintext it came from.
// freshHeap 1: the freed heap goes back to the system between loads, so every load pays for
// first-touching its memory as a fresh process's preparation does; 0: loads reuse the heap the
// last database freed, as a second preparation in a running host does.
void BM_Load(benchmark::State& state) {
  const bool freshHeap = state.range(0) != 0;
  const std::string folder = Folder();
  const int64_t bytes = FolderBytes(folder);
  if (bytes < 0) {
    state.SkipWithError(("no reference folder at " + folder + "; run bench/run_refdata_bench").c_str());
    return;
  }
  int64_t held = 0;
  for (auto _ : state) {
    const int64_t before = HeapBytes();
    auto db = std::make_unique<ReferenceDatabase>();
    if (!db->Load(folder, kKey)) {
      state.SkipWithError("the folder did not load");
      return;
    }
    held = HeapBytes() - before;
    state.PauseTiming();
    db.reset();
    if (freshHeap) malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.counters["plaintext_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["held_MB"] = static_cast<double>(held) / 1e6;
  state.counters["held_per_plaintext"] = static_cast<double>(held) / static_cast<double>(bytes);
}
BENCHMARK(BM_Load)->ArgName("freshHeap")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole preparation as a host sees it: CS_Prepare of the plug-in (QUORVEL_BENCH_PLUGIN, else
// build/libquorvel.so) on the folder, the load and every mode's preparation, timed on the wall clock
// (a preparation may use several threads). held_MB is the heap the first preparation of the process
// left in use: the plug-in's whole prepared state, since it holds nothing before.
void BM_Prepare(benchmark::State& state) {
  const std::string folder = Folder();
  const int64_t bytes = FolderBytes(folder);
  if (bytes < 0) {
    state.SkipWithError(("no reference folder at " + folder + "; run bench/run_refdata_bench").c_str());
    return;
  }
  static int64_t held = -1;
  const char* path = std::getenv("QUORVEL_BENCH_PLUGIN");
  static testing::PluginLibrary library(path && *path ? path : QUORVEL_BUILD_DIR "/libquorvel.so");
  library.setReferenceKey(nullptr);
  if (held < 0) {
    const int64_t before = HeapBytes();
    if (!library.prepare(folder.c_str())) {
      state.SkipWithError("the folder does not prepare");
      return;
    }
    held = HeapBytes() - before;
  }
  for (auto _ : state) {
    if (!library.prepare(folder.c_str())) {
      state.SkipWithError("the folder does not prepare");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.counters["plaintext_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["held_MB"] = static_cast<double>(held) / 1e6;
  state.counters["held_per_plaintext"] = static_cast<double>(held) / static_cast<double>(bytes);
}

BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
}  // namespace quorvel
