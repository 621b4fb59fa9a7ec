// The inputs of one run, read one after the other: the files named on the command line, "-" for
// standard input, or standard input alone when none is named. Read-only once built; safe to share.
#ifndef QUORVEL_HOST_BATCH_INPUT_SET_H_
#define QUORVEL_HOST_BATCH_INPUT_SET_H_

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quorvel::host {

class InputDigests;

class InputSet {
 public:
  explicit InputSet(std::vector<std::string> paths);

  size_t Count() const { return paths_.size(); }
  const std::string& Path(size_t input) const { return paths_[input]; }
  bool IsStandardInput(size_t input) const { return paths_[input] == "-"; }
  // How messages name the input: its path, or "standard input".
  std::string Name(size_t input) const;
  // "NAME line N", for messages about one record.
  std::string Where(size_t input, uint64_t line) const;

  // Checks that every input can be opened for reading; false with error naming the first that
  // cannot, and why.
  bool CheckReadable(std::string& error) const;
  // The sum of the inputs' sizes, or 0 when one of them is not a regular file.
  uint64_t TotalBytes() const;
  // True when path names the same file as one of the inputs.
  bool IsInput(const std::string& path) const;

  // Opens an input for reading (standard input is returned as stdin); nullptr with error set.
  std::FILE* Open(size_t input, std::string& error) const;
  // Closes what Open returned (standard input stays open).
  static void Close(std::FILE* file);

  // Where the readers of this set record what they read from each input (for provenance);
  // nullptr: nothing is recorded. Set before the run.
  void RecordDigests(InputDigests* digests) { digests_ = digests; }
  InputDigests* Digests() const { return digests_; }

 private:
  std::vector<std::string> paths_;
  InputDigests* digests_ = nullptr;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_INPUT_SET_H_
