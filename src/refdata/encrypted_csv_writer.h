// Writes enciphered reference files, the format EncryptedCsvReader reads: the plaintext padded with
// spaces to whole 8-byte blocks, each block enciphered with its halves as little-endian words. A
// writer only reads its keyed cipher, so one may be shared between threads.
#ifndef QUORVEL_REFDATA_ENCRYPTED_CSV_WRITER_H_
#define QUORVEL_REFDATA_ENCRYPTED_CSV_WRITER_H_

#include <string>
#include <string_view>

#include "refdata/blowfish.h"

namespace quorvel {

class EncryptedCsvWriter {
 public:
  // What happens to a last line that has no line feed. The padding runs into such a line's last
  // field, so files for use end it first; kAsGiven keeps the text exactly, for tests of the reader.
  enum class LastLine { kEnded, kAsGiven };

  // Keys the cipher with key. Throws std::invalid_argument when key is empty.
  explicit EncryptedCsvWriter(std::string_view key, LastLine lastLine = LastLine::kEnded);

  // plaintext enciphered: the file's whole content.
  std::string Encipher(std::string plaintext) const;

  // Enciphers plaintext into fileName, written whole as WriteWhole does. False when it cannot be
  // written.
  bool Write(const std::string& fileName, std::string plaintext) const;

  // Writes bytes to fileName through a file beside it that is renamed over it, so that an
  // interrupted or failed write never leaves half a file. False when it cannot be written; fileName
  // is then as it was.
  static bool WriteWhole(const std::string& fileName, std::string_view bytes);

 private:
  Blowfish cipher_;
  LastLine lastLine_;
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_ENCRYPTED_CSV_WRITER_H_
