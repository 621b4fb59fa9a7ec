// A SHA-256 digest computed piece by piece, over OpenSSL's libcrypto. One object belongs to one
// thread.
#ifndef QUORVEL_HOST_BATCH_SHA256_H_
#define QUORVEL_HOST_BATCH_SHA256_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::host {

class Sha256 {
 public:
  // Throws std::runtime_error when libcrypto cannot start a digest (out of memory).
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  void Add(const void* data, size_t size);
  void Add(std::string_view bytes) { Add(bytes.data(), bytes.size()); }
  // The digest of everything added, as 64 lower-case hexadecimal digits; the object starts afresh.
  std::string HexDigest();

 private:
  void* context_;  // EVP_MD_CTX, kept out of this header
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BATCH_SHA256_H_
