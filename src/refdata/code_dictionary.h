// Every code text the reference tables hold (list codes, validation codes, trigger values, outcome
// HRGs and labels, combination codes), each with a dense number, its code id: the tables are keyed
// by code ids, so a request's code is looked up by its text once and by its number afterwards.
// Filled while the reference data loads, read-only afterwards; any number of threads may read it.
#ifndef QUORVEL_REFDATA_CODE_DICTIONARY_H_
#define QUORVEL_REFDATA_CODE_DICTIONARY_H_

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/string_hash.h"

namespace quorvel {

using CodeId = uint32_t;
// The id of a text no table holds: it is in no list and keys no entry.
inline constexpr CodeId kNoCode = ~CodeId{0};

class CodeDictionary {
 public:
  CodeDictionary();
  CodeDictionary(const CodeDictionary&) = delete;
  CodeDictionary& operator=(const CodeDictionary&) = delete;

  // The id of text, or kNoCode when no table holds it.
  CodeId Find(std::string_view text) const {
    if (text.size() <= kLongestPacked) return FindPacked(Pack(text));
    auto it = ids_.find(text);
    return it == ids_.end() ? kNoCode : it->second;
  }
  // Texts of up to kLongestPacked bytes, which most codes are, are keyed by their bytes and length
  // packed in one word (Pack), so a look-up compares words and reads no text.
  static constexpr size_t kLongestPacked = 7;
  // bytes: the text's bytes from the lowest, the rest zero.
  static uint64_t Pack(uint64_t bytes, size_t size) { return bytes | (static_cast<uint64_t>(size) << 56); }
  // text: at most kLongestPacked bytes.
  static uint64_t Pack(std::string_view text) {
    uint64_t bytes = 0;
    if (!text.empty()) std::memcpy(&bytes, text.data(), text.size());
    return Pack(bytes, text.size());
  }
  CodeId FindPacked(uint64_t packed) const {
    auto it = packedIds_.find(packed);
    return it == packedIds_.end() ? kNoCode : it->second;
  }
  // The text of id (which must be an id this dictionary gave).
  std::string_view Text(CodeId id) const { return texts_[id]; }
  size_t Size() const { return texts_.size(); }

  // Changes whenever the dictionary is emptied, so that an id remembered for a text from an earlier
  // dictionary is never taken for one of this; never 0.
  uint16_t Generation() const { return generation_; }

  // The id of text, which is added (copied) when absent. Building only.
  CodeId Intern(std::string_view text);
  // A copy of text that lives as long as the dictionary's contents, for names the tables keep.
  std::string_view Keep(std::string_view text);
  // Forgets every code (a new generation starts).
  void Clear();
  // Memory held, in bytes (for the benchmarks).
  size_t HeldBytes() const;

 private:
  absl::flat_hash_map<uint64_t, CodeId> packedIds_;
  // The longer texts.
  absl::flat_hash_map<std::string_view, CodeId, StringHash, StringEqual> ids_;
  std::vector<std::string_view> texts_;
  // The texts themselves, in blocks that never move.
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = 0;
  size_t blockSize_ = 0;
  size_t heldBlockBytes_ = 0;
  uint16_t generation_ = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_CODE_DICTIONARY_H_
