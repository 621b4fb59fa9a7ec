// The inputs of one run, read one after the other: the files named on the command line, "-" for
// standard input, or standard input alone when none is named. Each input is opened once, so pipes,
// FIFOs and /dev/stdin work; a look at an input's start (its header row, its first character)
// keeps the bytes it took, and reading then begins with them. Only when there are more inputs than
// may sensibly be open at once is a regular file closed after the look and opened again when its
// turn comes (and refused if it is another file by then). A regular file is known by what it was
// when first opened, so a file cut, rewritten or replaced while the run reads it is told apart
// from one read whole. Names and places are read-only once built and safe to share; opening and
// reading belong to the reading thread.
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
  InputSet(const InputSet&) = delete;
  InputSet& operator=(const InputSet&) = delete;
  ~InputSet();

  size_t Count() const { return paths_.size(); }
  const std::string& Path(size_t input) const { return paths_[input]; }
  bool IsStandardInput(size_t input) const { return paths_[input] == "-"; }
  // How messages name the input: its path, or "standard input".
  std::string Name(size_t input) const;
  // "NAME line N", for messages about one record.
  std::string Where(size_t input, uint64_t line) const;

  // Whether the input's start is to be read only when its turn comes, not with the others' before
  // the run: a pipe, FIFO, socket or terminal after the first input. Its writer may wait for the
  // inputs before it to be read (two FIFOs fed one after the other), and opening or reading it
  // early would then wait for ever. Files, and the first input, are looked at before the run.
  bool StartsInItsTurn(size_t input) const;

  // The sum of the inputs' sizes, or 0 when one of them is not a regular file.
  uint64_t TotalBytes() const;
  // True when path names the same file as one of the inputs.
  bool IsInput(const std::string& path) const;

  // The input's stream, opened now if it is not yet (standard input is stdin); nullptr with error
  // set when it cannot be opened. An input is opened at most once: after Close it stays closed.
  std::FILE* Open(size_t input, std::string& error);
  // Closes the input's stream (standard input stays open for the process).
  void Close(size_t input);
  // For an open input that is a regular file: why what is at its path now is not the file as it
  // was when first opened (cut short or grown, rewritten, or another file put in its place), so
  // that what was read of it is not the file; empty when it is the same, or is no regular file.
  std::string Changed(size_t input) const;
  // The look at the input's start is done. With more than kOpenAtOnce inputs, a regular file is
  // closed until Open is called for it again, and its start is dropped: it is read from its
  // beginning then. True when the input was closed so.
  bool Rest(size_t input);
  static constexpr size_t kOpenAtOnce = 64;

  // The bytes already taken from the input's stream by a look at its start, which reading the
  // input begins with, and how many bytes of the stream that look consumed in all (a byte-order
  // mark it passed over is consumed but not kept).
  std::string& Start(size_t input) { return streams_[input].start; }
  uint64_t& StartConsumed(size_t input) { return streams_[input].consumed; }

  // Where the readers of this set record what they read from each input (for provenance), every
  // byte from the first on, the look at its start included; nullptr: nothing is recorded. Set
  // before any input is opened.
  void RecordDigests(InputDigests* digests) { digests_ = digests; }
  InputDigests* Digests() const { return digests_; }

 private:
  struct Stream {
    std::FILE* file = nullptr;  // what the input is read through: raw, or a digesting wrapper
    std::FILE* raw = nullptr;   // the file itself
    bool opened = false;        // Open was tried; the input is not opened again
    bool resting = false;       // closed by Rest, to be opened again
    // What a regular file was when first opened, to know it again.
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::string start;
    uint64_t consumed = 0;
  };

  std::vector<std::string> paths_;
  // Opens the file itself and, when digests are recorded, the stream that digests it.
  std::FILE* OpenStream(size_t input, std::FILE* raw);
  // Notes what a regular file is on first opening it.
  void Remember(Stream& stream, std::FILE* raw);
  static void CloseRaw(std::FILE* file);

  std::vector<Stream> streams_;
  InputDigests* digests_ = nullptr;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_INPUT_SET_H_
