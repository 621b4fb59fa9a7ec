// The SHA-256 and length of what a run read from each of its inputs, gathered as the sources read
// them: an input handed to Wrap is read through a stream that digests every byte on its way, so a
// pipe or standard input is described by exactly what was grouped. One input is read by one thread
// at a time; Of is for after the run.
#ifndef QUORVEL_HOST_BATCH_INPUT_DIGESTS_H_
#define QUORVEL_HOST_BATCH_INPUT_DIGESTS_H_

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/base/sha256.h"

namespace quorvel::host {

class InputDigests {
 public:
  struct Digest {
    bool opened = false;
    uint64_t bytesRead = 0;
    bool readToEnd = false;  // the input reached its end (not a read error, not left part-read)
    std::string sha256;      // of the bytes read; set once the input is closed
  };

  explicit InputDigests(size_t inputs);
  InputDigests(const InputDigests&) = delete;
  InputDigests& operator=(const InputDigests&) = delete;
  ~InputDigests();

  // A stream reading file that digests what it reads; closing it calls close(file). When the
  // stream cannot be made, file itself (undigested) is returned.
  std::FILE* Wrap(size_t input, std::FILE* file, void (*close)(std::FILE*));

  const Digest& Of(size_t input) const { return digests_[input]; }

 private:
  struct Reading;
  // The wrapper stream's read and close.
  static ssize_t ReadThrough(void* cookie, char* buffer, size_t size);
  static int CloseThrough(void* cookie);

  std::vector<Digest> digests_;
  std::vector<std::unique_ptr<Reading>> readings_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_INPUT_DIGESTS_H_
