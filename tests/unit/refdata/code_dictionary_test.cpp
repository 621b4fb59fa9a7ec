#include "refdata/code_dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refdata/code_index.h"
#include "refdata/text.h"

namespace quorvel {
namespace {

// Records of every length a slot holds differently: none, within the slot, exactly filling it, one
// more (the rest beyond the slot), and many. Each fact is found with its value, and keys the record
// lacks (below, between and above its keys, of every kind) are not.
TEST(CodeDictionaryTest, EveryFactOfARecordIsFoundAndNoOther) {
  const size_t kSizes[] = {0, 1, 5, 6, 7, 12, 40};
  CodeDictionary codes;
  CodeIndex index(codes);
  const uint32_t kinds[] = {CodeIndex::kValidation, CodeIndex::kTrigger, CodeIndex::kCombination, CodeIndex::kList};
  auto keyOf = [&](size_t i) { return kinds[i % 4] | static_cast<uint32_t>(2 * (i / 4) + 1); };
  std::vector<CodeId> ids;
  for (size_t size : kSizes) {
    const CodeId id = codes.Intern("C" + std::to_string(size));
    ids.push_back(id);
    for (size_t i = 0; i < size; ++i) index.Add(id, keyOf(i), static_cast<int32_t>(1000 * size + i));
    if (size % 2) index.MarkRelated(id);
  }
  index.Build();
  for (size_t c = 0; c < std::size(kSizes); ++c) {
    const size_t size = kSizes[c];
    for (size_t i = 0; i < size; ++i) {
      const int32_t* value = index.Find(ids[c], keyOf(i));
      ASSERT_NE(nullptr, value) << "record of " << size << ", fact " << i;
      EXPECT_EQ(static_cast<int32_t>(1000 * size + i), *value) << "record of " << size << ", fact " << i;
    }
    for (uint32_t kind : kinds) {
      for (uint32_t number = 0; number <= 2 * (size / 4) + 2; number += 2) {
        EXPECT_EQ(nullptr, index.Find(ids[c], kind | number)) << "record of " << size << ", key " << (kind | number);
      }
    }
    EXPECT_EQ(size % 2 == 1, index.IsRelated(ids[c])) << "record of " << size;
  }
  EXPECT_EQ(nullptr, index.Find(kNoCode, keyOf(0)));
  EXPECT_FALSE(index.IsRelated(kNoCode));

  // A later build keeps what the records held, a key added again taking its new value.
  index.Add(ids[5], keyOf(3), -1);
  index.Build();
  EXPECT_EQ(-1, *index.Find(ids[5], keyOf(3)));
  EXPECT_EQ(12002, *index.Find(ids[5], keyOf(2)));
  EXPECT_EQ(40039, *index.Find(ids[6], keyOf(39)));
}

// Codes of every length, packed in a word or hashed, as the table grows through many codes and
// shrinks to what they need: each is found as the id it was given, with its text, and a text
// remembers its slot only while the slot is its.
TEST(CodeDictionaryTest, ManyCodesOfEveryLengthAreFoundAsTheTableGrowsAndShrinks) {
  CodeDictionary codes;
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) {
    const std::string number = std::to_string(i);
    texts.push_back(std::string(i % 9, 'A') + number);
  }
  texts.push_back("");
  Text remembered("A1");
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i == 1) {
      EXPECT_EQ(kNoCode, remembered.Code(codes)) << "not yet a code";
    }
    ASSERT_EQ(static_cast<CodeId>(i), codes.Intern(texts[i])) << texts[i];
    if (texts[i] == "A1") {
      EXPECT_EQ(static_cast<CodeId>(i), remembered.Code(codes)) << "added since it was looked up";
    }
  }
  for (bool compacted : {false, true}) {
    if (compacted) codes.Compact();
    for (size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(static_cast<CodeId>(i), codes.Find(texts[i])) << texts[i] << (compacted ? " after Compact" : "");
      ASSERT_EQ(texts[i], codes.Text(static_cast<CodeId>(i)));
      ASSERT_EQ(static_cast<CodeId>(i), Text(texts[i]).Code(codes)) << texts[i];
    }
    EXPECT_EQ(1u, remembered.Code(codes));
    for (const char* absent : {"B1", "AAAAAAAA", "AAAAAAAAA20000", "A", "AAAAAAA6", "\x80"}) {
      EXPECT_EQ(kNoCode, codes.Find(absent)) << absent;
      EXPECT_EQ(kNoCode, Text(absent).Code(codes)) << absent;
    }
  }
}

}  // namespace
}  // namespace quorvel
