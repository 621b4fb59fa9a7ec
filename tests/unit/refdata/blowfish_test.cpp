#include "refdata/blowfish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/default_key.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The published vectors take each block's halves big-endian; the reference files do not.
uint64_t EncryptBigEndian(const Blowfish& cipher, uint64_t block) {
  uint32_t left = static_cast<uint32_t>(block >> 32);
  uint32_t right = static_cast<uint32_t>(block);
  cipher.EncryptBlock(left, right);
  return (uint64_t{left} << 32) | right;
}

uint64_t DecryptBigEndian(const Blowfish& cipher, uint64_t block) {
  uint32_t left = static_cast<uint32_t>(block >> 32);
  uint32_t right = static_cast<uint32_t>(block);
  cipher.DecryptBlock(left, right);
  return (uint64_t{left} << 32) | right;
}

TEST(BlowfishTest, PublishedVectors) {
  struct Case {
    const char* key;
    uint64_t plain;
    uint64_t cipher;
  };
  const Case kCases[] = {
      {"0000000000000000", 0x0000000000000000, 0x4EF997456198DD78},
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
      {"3000000000000000", 0x1000000000000001, 0x7D856F9A613063F2},
      {"1111111111111111", 0x1111111111111111, 0x2466DD878B963C9D},
      {"0123456789ABCDEF", 0x1111111111111111, 0x61F9C3802281B096},
      {"1111111111111111", 0x0123456789ABCDEF, 0x7D0CC630AFDA1EC7},
      {"FEDCBA9876543210", 0x0123456789ABCDEF, 0x0ACEAB0FC6A0A28D},
      // Keys of other lengths exercise the cyclic key schedule.
      {"F0", 0xFEDCBA9876543210, 0xF9AD597C49DB005E},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", 0xFEDCBA9876543210, 0x05044B62FA52D080},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> key = Hex(c.key);
    Blowfish cipher;
    cipher.SetKey(key.data(), key.size());
    EXPECT_EQ(c.cipher, EncryptBigEndian(cipher, c.plain)) << c.key;
    EXPECT_EQ(c.plain, DecryptBigEndian(cipher, c.cipher)) << c.key;
  }
}

TEST(BlowfishTest, BlocksTakeLittleEndianHalves) {
  const std::string key = kDefaultReferenceKey;
  Blowfish cipher;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  std::string block = "AB,C\nD,E";
  uint32_t left = uint32_t{'A'} | uint32_t{'B'} << 8 | uint32_t{','} << 16 | uint32_t{'C'} << 24;
  uint32_t right = uint32_t{'\n'} | uint32_t{'D'} << 8 | uint32_t{','} << 16 | uint32_t{'E'} << 24;
  cipher.EncryptBlock(left, right);
  std::string enciphered = testing::Encipher(block, key);
  ASSERT_EQ(8u, enciphered.size());
  const auto* b = reinterpret_cast<const uint8_t*>(enciphered.data());
  EXPECT_EQ(left, uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
  EXPECT_EQ(right, uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24);
  cipher.DecryptBlocksLittleEndian(reinterpret_cast<uint8_t*>(enciphered.data()), 1);
  EXPECT_EQ(block, enciphered);
}

TEST(BlowfishTest, EncipherPadsWithSpaces) {
  Blowfish cipher;
  const std::string key = kDefaultReferenceKey;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  std::string data = testing::Encipher("AB,C\nD,EF\n");
  ASSERT_EQ(16u, data.size());
  cipher.DecryptBlocksLittleEndian(reinterpret_cast<uint8_t*>(data.data()), 2);
  EXPECT_EQ("AB,C\nD,EF\n      ", data);
  EXPECT_EQ("", testing::Encipher(""));
}

}  // namespace
}  // namespace quorvel
