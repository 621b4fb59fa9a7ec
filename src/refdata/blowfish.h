// The Blowfish block cipher (16 rounds, the standard key schedule). A keyed object only reads its
// tables, so one may be shared between threads once SetKey has returned; SetKey itself may not
// overlap any other call.
#ifndef QUORVEL_REFDATA_BLOWFISH_H_
#define QUORVEL_REFDATA_BLOWFISH_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvel {

class Blowfish {
 public:
  // Runs the key schedule over length key bytes; length must be at least 1.
  void SetKey(const uint8_t* key, size_t length);

  void EncryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 0; i < 16; i += 2) {
      l ^= p_[i];
      r ^= F(l);
      r ^= p_[i + 1];
      l ^= F(r);
    }
    left = r ^ p_[17];
    right = l ^ p_[16];
  }

  void DecryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 17; i > 1; i -= 2) {
      l ^= p_[i];
      r ^= F(l);
      r ^= p_[i - 1];
      l ^= F(r);
    }
    left = r ^ p_[0];
    right = l ^ p_[1];
  }

  // Deciphers or enciphers count whole 8-byte blocks in place, each block's halves read and
  // written as little-endian words (the reference files' byte order).
  void DecryptBlocksLittleEndian(uint8_t* data, size_t count) const {
    for (size_t i = 0; i < count; ++i, data += 8) {
      uint32_t l = LoadLittle(data);
      uint32_t r = LoadLittle(data + 4);
      DecryptBlock(l, r);
      StoreLittle(data, l);
      StoreLittle(data + 4, r);
    }
  }
  void EncryptBlocksLittleEndian(uint8_t* data, size_t count) const {
    for (size_t i = 0; i < count; ++i, data += 8) {
      uint32_t l = LoadLittle(data);
      uint32_t r = LoadLittle(data + 4);
      EncryptBlock(l, r);
      StoreLittle(data, l);
      StoreLittle(data + 4, r);
    }
  }

 private:
  uint32_t F(uint32_t x) const {
    return ((s_[x >> 24] + s_[256 + ((x >> 16) & 255)]) ^ s_[512 + ((x >> 8) & 255)]) + s_[768 + (x & 255)];
  }

  static uint32_t LoadLittle(const uint8_t* b) {
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  }
  static void StoreLittle(uint8_t* b, uint32_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
  }

  uint32_t p_[18] = {};
  uint32_t s_[1024] = {};  // S0, S1, S2, S3 in that order
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_BLOWFISH_H_
