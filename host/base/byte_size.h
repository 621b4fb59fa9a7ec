// Sizes in bytes as people write them on a command line ("16MiB", "512M", "65536") and as
// messages show them ("16 MiB", "1000 bytes"). Stateless.
#ifndef QUORVEL_HOST_BASE_BYTE_SIZE_H_
#define QUORVEL_HOST_BASE_BYTE_SIZE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::host {

class ByteSize {
 public:
  // A whole number of bytes, or of K, M, G (also KB, KiB, ...: every unit counts in 1024s); an
  // optional space before the unit; nullopt for anything else or a size beyond 2^62 bytes.
  static std::optional<uint64_t> Parse(std::string_view text);
  // "16 MiB" when bytes is a whole number of KiB, MiB or GiB, else "1000 bytes".
  static std::string Text(uint64_t bytes);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_BASE_BYTE_SIZE_H_
