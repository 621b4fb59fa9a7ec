// The digest of a reference folder: one SHA-256 over its six enciphered files in load order, each
// given as its name, a zero byte, its length as 8 bytes (most significant first) and its bytes.
// Names the data exactly, whatever the key; the README shows how to recompute it. Stateless.
#ifndef QUORVEL_HOST_REFDATA_FOLDER_DIGEST_H_
#define QUORVEL_HOST_REFDATA_FOLDER_DIGEST_H_

#include <array>
#include <cstdint>
#include <string>

namespace quorvel::host {

class FolderDigest {
 public:
  // The digest as 64 hexadecimal digits, with each file's size in sizes (load order). Empty with
  // error set ("FILE: why") when a file cannot be read whole. folder ends with its separator.
  // With files given, each file's own SHA-256 goes there too (in the same reading).
  static std::string Compute(const std::string& folder, std::array<uint64_t, 6>& sizes, std::string& error,
                             std::array<std::string, 6>* files = nullptr);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_REFDATA_FOLDER_DIGEST_H_
