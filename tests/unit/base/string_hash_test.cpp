// The look-up hash and equality take different paths by text length; a byte changed anywhere, in
// any length, must be seen.
#include "base/string_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

TEST(StringHashTest, EveryByteOfEveryLengthCounts) {
  const StringHash hash;
  const StringEqual equal;
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
    const std::string copy = text;  // another buffer with the same bytes
    EXPECT_TRUE(equal(text, copy)) << "length " << length;
    EXPECT_EQ(hash(text), hash(copy)) << "length " << length;
    if (length > 0) {
      EXPECT_FALSE(equal(text, std::string_view(copy).substr(1))) << "length " << length;
    }
    for (std::size_t i = 0; i < length; ++i) {
      std::string changed = text;
      changed[i] = static_cast<char>(changed[i] ^ 0x40);
      EXPECT_FALSE(equal(text, changed)) << "length " << length << ", byte " << i;
      EXPECT_NE(hash(text), hash(changed)) << "length " << length << ", byte " << i;
    }
  }
}

// Folding the first and last bytes of a text into one word must not let them cancel: texts whose
// bytes are all equal fold to the same word in a careless fold, whatever that byte is.
TEST(StringHashTest, UniformTextsOfOneLengthHashApart) {
  for (std::size_t length = 1; length <= 24; ++length) {
    const std::string zeros(length, '\0');
    const std::string ones(length, '\xff');
    EXPECT_NE(HashShortString(zeros), HashShortString(ones)) << "length " << length;
  }
}

TEST(StringHashTest, MapsFindByViewOfAnyLength) {
  StringMap<int> map;
  const char* keys[] = {"", "A", "Z28", "H011", "Y7512", "ADMIMETH", "GateTriggerPos", "a longer name of a list field"};
  int value = 0;
  for (const char* key : keys) map.emplace(key, value++);
  value = 0;
  for (const char* key : keys) {
    const std::string probe = key;  // not the stored buffer
    const int* found = FindIn(map, std::string_view(probe));
    ASSERT_NE(nullptr, found) << key;
    EXPECT_EQ(value++, *found) << key;
  }
  EXPECT_EQ(nullptr, FindIn(map, "H012"));
  EXPECT_EQ(nullptr, FindIn(map, "ADMIMETh"));
  StringSet set(std::begin(keys), std::end(keys));
  EXPECT_TRUE(Contains(set, "GateTriggerPos"));
  EXPECT_FALSE(Contains(set, "GateTriggerPo"));
}

}  // namespace
}  // namespace quorvel
