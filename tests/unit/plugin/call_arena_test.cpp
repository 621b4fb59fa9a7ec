// The call arena hands out pieces of its buffer first and of heap blocks after, each at the
// alignment asked for and apart from every other; the blocks go with the arena (AddressSanitizer's
// leak check sees one that stays, and a write past a piece's end).
#include "plugin/call_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string>
#include <vector>

namespace quorvel {
namespace {

bool Inside(const void* piece, size_t bytes, const char* buffer, size_t size) {
  const auto* at = static_cast<const char*>(piece);
  return at >= buffer && at + bytes <= buffer + size;
}

TEST(CallArenaTest, PiecesAreAlignedApartAndFromTheBufferWhileItLasts) {
  alignas(64) char buffer[256];
  CallArena arena(buffer, sizeof buffer);
  struct Piece {
    size_t bytes;
    size_t alignment;
    bool inBuffer;
  };
  // 1 byte at 1, then 8 at 8 (after 7 bytes of padding), 64 at 64: the buffer's first 128 bytes;
  // then more than is left, an aligned piece larger than a heap block, and one that fits again but
  // now comes after the heap's.
  const Piece kPieces[] = {{1, 1, true},         {8, 8, true},    {64, 64, true}, {200, 8, false},
                           {100000, 256, false}, {16, 16, false}, {3, 1, false}};
  std::vector<std::pair<char*, size_t>> taken;
  for (const Piece& p : kPieces) {
    auto* piece = static_cast<char*>(arena.allocate(p.bytes, p.alignment));
    const std::string what = std::to_string(p.bytes) + " bytes at " + std::to_string(p.alignment);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % p.alignment, 0u) << what;
    EXPECT_EQ(Inside(piece, p.bytes, buffer, sizeof buffer), p.inBuffer) << what;
    std::memset(piece, static_cast<int>(taken.size()), p.bytes);
    taken.emplace_back(piece, p.bytes);
  }
  // No piece overwrote another.
  for (size_t i = 0; i < taken.size(); ++i) {
    for (size_t b = 0; b < taken[i].second; ++b) ASSERT_EQ(taken[i].first[b], static_cast<char>(i)) << "piece " << i;
  }
  arena.deallocate(taken[0].first, 1, 1);  // gives nothing back, and harms nothing
  EXPECT_TRUE(arena.is_equal(arena));
  EXPECT_FALSE(arena.is_equal(*std::pmr::new_delete_resource()));
}

TEST(CallArenaTest, ContainersOutgrowTheBufferIntoTheHeap) {
  alignas(16) char buffer[128];
  CallArena arena(buffer, sizeof buffer);
  std::pmr::vector<std::pmr::string> texts(&arena);
  for (int i = 0; i < 5000; ++i)
    texts.emplace_back("a text too long to be kept inside the string " + std::to_string(i));
  ASSERT_EQ(texts.size(), 5000u);
  EXPECT_EQ(texts[4999], "a text too long to be kept inside the string 4999");
  EXPECT_EQ(texts[0], "a text too long to be kept inside the string 0");
}

}  // namespace
}  // namespace quorvel
