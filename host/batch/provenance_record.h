// The provenance of one grouping run, written beside its output as JSON: the command line
// (without the key), the plug-in and its version, the reference folder with its digest and file
// sizes, every input with its size and SHA-256, the run's counts (those of its summary), its start
// and end in UTC and its exit status, so that anyone can tell which data and engine made an
// output. Filled and written by the command's main thread.
#ifndef QUORVEL_HOST_BATCH_PROVENANCE_RECORD_H_
#define QUORVEL_HOST_BATCH_PROVENANCE_RECORD_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/base/interrupt_watch.h"
#include "host/batch/input_digests.h"
#include "host/batch/input_set.h"

namespace quorvel::host {

class ProvenanceRecord {
 public:
  using Clock = std::chrono::system_clock;

  struct Input {
    std::string path;  // as given; "-" for standard input
    std::string kind;  // "file", "pipe", "terminal", "device", "socket" or "unknown"
    bool standardInput = false;
    bool regularFile = false;
    uint64_t size = 0;  // of a regular file
    InputDigests::Digest digest;
  };

  // The inputs of a run as read, described after it.
  static std::vector<Input> DescribeInputs(const InputSet& inputs, const InputDigests& digests);

  // "2024-06-01T12:00:00.123Z".
  static std::string UtcTime(Clock::time_point time);

  // The record as a JSON document (pretty-printed, ending in a line feed).
  std::string ToJson() const;

  // Writes the record to path whole (AtomicFile), so a reader never sees half a record. False with
  // error set when it cannot be written; path is then as it was. watch: as for AtomicFile.
  bool Write(const std::string& path, std::string& error, InterruptWatch* watch = nullptr) const;

  std::vector<std::string> commandLine;
  std::string commandVersion;
  std::string pluginPath;
  std::string pluginVersion;
  std::string referenceFolder;
  std::string referenceDigest;
  bool referenceChecked = false;
  bool referenceManifest = false;  // its MANIFEST.json lists these files
  std::string referenceRelease;    // the release the manifest names, or empty
  std::array<uint64_t, 6> referenceSizes{};
  std::vector<Input> inputs;
  std::string outputPath;
  std::string format;
  uint64_t records = 0;
  uint64_t validSpells = 0;
  uint64_t invalidSpells = 0;
  uint64_t badRecords = 0;
  Clock::time_point started;
  Clock::time_point ended;
  int exitStatus = 0;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_PROVENANCE_RECORD_H_
