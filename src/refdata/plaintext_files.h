// The files of a reference folder read whole into memory and deciphered there, for the loader to
// split into rows: large folders are deciphered on several threads at once (the cipher works block
// by block, so any stretch of a file can be deciphered apart from the rest), all joined before Read
// returns; small ones on the calling thread. Stateless; safe to call from any thread.
#ifndef QUORVEL_REFDATA_PLAINTEXT_FILES_H_
#define QUORVEL_REFDATA_PLAINTEXT_FILES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

class PlaintextFiles {
 public:
  struct File {
    bool opened = false;     // read whole; a file that could not be opened or read is not
    std::vector<char> text;  // the deciphered bytes: the file's whole blocks, a final partial one dropped
    uint64_t bytes = 0;      // read from the file, a final partial block included
    std::string problem;     // why it is not opened: "is missing", "is a folder, not a file", ...
  };

  // Folders smaller than this are deciphered on the calling thread: threads would cost more than
  // they save.
  static constexpr size_t kParallelBytes = 1 << 20;

  // Reads folder + name for each of names with key. A file that cannot be opened (absent, a folder,
  // or an empty key) or whose reading fails part-way is left unopened, with its problem said.
  static std::vector<File> Read(const std::string& folder, const std::string& key, std::span<const char* const> names);
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_PLAINTEXT_FILES_H_
