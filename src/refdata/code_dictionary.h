// Every code text the reference tables hold (list codes, validation codes, trigger values, outcome
// HRGs and labels, combination codes), each with a dense number, its code id, and with what the
// tables say about it, its record: the code's value in each list that holds it, its validation
// lists, its entry in each trigger table. Text, id and record share one slot of an open-addressing
// table, a cache line, so finding a code and reading its facts is one memory access for most
// codes. Filled while the reference data loads, read-only afterwards; any number of threads may
// read it.
#ifndef QUORVEL_REFDATA_CODE_DICTIONARY_H_
#define QUORVEL_REFDATA_CODE_DICTIONARY_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

using CodeId = uint32_t;
// The id of a text no table holds: it is in no list and keys no entry.
inline constexpr CodeId kNoCode = ~CodeId{0};
// A code's place in the dictionary's table; kNoSlot for a text no table holds.
using CodeSlot = uint32_t;
inline constexpr CodeSlot kNoSlot = ~CodeSlot{0};

class CodeDictionary {
 public:
  // One fact of a record: the value stored for the code under a table's key.
  struct Fact {
    uint32_t key;
    int32_t value;
  };

  CodeDictionary();
  CodeDictionary(const CodeDictionary&) = delete;
  CodeDictionary& operator=(const CodeDictionary&) = delete;

  // The id of text, or kNoCode when no table holds it.
  CodeId Find(std::string_view text) const { return IdAt(FindSlot(text)); }
  // The slot of text, or kNoSlot.
  CodeSlot FindSlot(std::string_view text) const {
    return text.size() <= kLongestPacked ? FindPacked(Pack(text)) : FindLong(text);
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
  // The slot of the text packed (of at most kLongestPacked bytes), or kNoSlot.
  CodeSlot FindPacked(uint64_t packed) const {
    size_t at = Home(packed);
    // No text starts its search here: none is here or beyond, and the table is not read.
    if (!HasHome(at)) return kNoSlot;
    while (true) {
      const Slot& slot = slots_[at];
      if (slot.key == packed) return static_cast<CodeSlot>(at);
      if (slot.key == kEmptyKey) return kNoSlot;
      at = Next(at);
    }
  }

  // The value stored for the code in slot under key, or nullptr when its record has none (also for
  // kNoSlot).
  const int32_t* Value(CodeSlot slot, uint32_t key) const {
    if (slot == kNoSlot) return nullptr;
    const Slot& s = slots_[slot];
    const uint32_t count = s.facts & kCountMask;
    // A record of more than kInlineFacts facts keeps its first kInlineFacts - 1 in the slot, the
    // rest after the last of them.
    const bool beyond = count > kInlineFacts;
    const uint32_t hits = InlineHits(s, key, beyond ? kInlineFacts - 1 : count);
    if (hits) return &s.inline_[std::countr_zero(hits) / 2].value;
    if (!beyond || key < s.inline_[kInlineFacts - 2].key || !(s.inline_[kInlineFacts - 1].value & BeyondBit(key))) {
      return nullptr;
    }
    return FindBeyond(s, key);
  }
  // Whether the code in slot belongs to the list "Approach" or the list "Site".
  bool IsRelated(CodeSlot slot) const { return slot != kNoSlot && (slots_[slot].facts & kRelatedBit) != 0; }
  // The id of the code in slot; kNoCode for kNoSlot.
  CodeId IdAt(CodeSlot slot) const { return slot == kNoSlot ? kNoCode : slots_[slot].id; }
  // The slot of id; kNoSlot for an id this dictionary did not give.
  CodeSlot SlotOf(CodeId id) const { return id < slotOf_.size() ? slotOf_[id] : kNoSlot; }

  // The text of id (which must be an id this dictionary gave).
  std::string_view Text(CodeId id) const { return texts_[id]; }
  size_t Size() const { return texts_.size(); }

  // Changes whenever a code is added or a slot moves, and when the dictionary is emptied, so that
  // a slot remembered for a text is never taken for one it no longer is; never 0, below 2^24.
  uint32_t Generation() const { return generation_; }

  // The id of text, which is added (copied) when absent, with an empty record. Building only.
  CodeId Intern(std::string_view text);
  // A copy of text that lives as long as the dictionary's contents, for names the tables keep.
  std::string_view Keep(std::string_view text);
  // Sets the record of id: facts by key, each key once, and whether the code is related.
  void SetRecord(CodeId id, std::span<const Fact> facts, bool related);
  // Appends the facts of id's record, by key; and whether it is related.
  void AppendRecord(CodeId id, std::vector<Fact>& facts) const;
  bool IsRelatedCode(CodeId id) const { return IsRelated(SlotOf(id)); }
  // Empties every record (the codes stay).
  void ClearRecords();
  // Shrinks the table to what its codes need, once they are all added (adding more still works).
  void Compact();
  // Forgets every code (a new generation starts).
  void Clear();
  // Memory held, in bytes (for the benchmarks).
  size_t HeldBytes() const;

 private:
  static constexpr uint64_t kEmptyKey = ~uint64_t{0};
  // Texts longer than kLongestPacked: a hash of the text below this tag, which no packed text
  // has in its top byte (its length, at most 7) and neither has kEmptyKey.
  static constexpr uint64_t kLongTag = uint64_t{0x80} << 56;
  static constexpr uint32_t kInlineFacts = 6;
  static constexpr uint32_t kRelatedBit = 1u << 31;
  static constexpr uint32_t kCountMask = kRelatedBit - 1;

  // A record of more than kInlineFacts facts keeps its first kInlineFacts - 1 in the slot, and in
  // the last inline fact the place of the rest in overflow_ (key) with a bit for each of their
  // keys (value, BeyondBit), so that most keys the record lacks are answered from the slot.
  struct alignas(64) Slot {
    uint64_t key = kEmptyKey;
    CodeId id = kNoCode;
    uint32_t facts = 0;  // the record's number of facts, with kRelatedBit
    Fact inline_[kInlineFacts] = {};
  };
  static_assert(sizeof(Slot) == 64, "a slot is one cache line");

  // Bit 2i set when the slot's inline fact i (i below count) has key: every key compared at once,
  // without a branch on each, since which fact holds the key is as good as random from one question
  // to the next.
  static uint32_t InlineHits(const Slot& slot, uint32_t key, uint32_t count) {
    const uint32_t keys = 0x555u & ((1u << (2 * count)) - 1);
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(key));
    uint32_t lanes = 0;
    for (uint32_t i = 0; i < kInlineFacts; i += 2) {
      const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&slot.inline_[i]));
      lanes |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(two, wanted)))) << (2 * i);
    }
    return lanes & keys;
#else
    uint32_t lanes = 0;
    for (uint32_t i = 0; i < kInlineFacts; ++i) lanes |= static_cast<uint32_t>(slot.inline_[i].key == key) << (2 * i);
    return lanes & keys;
#endif
  }
  static int32_t BeyondBit(uint32_t key) { return static_cast<int32_t>(uint32_t{1} << ((key * 0x9E3779B9u) >> 27)); }
  // The mixed key scaled to the table's size (the high half of their product), so the table may have
  // any size and need not double past what it holds.
  size_t Home(uint64_t key) const {
    __extension__ using Wide = unsigned __int128;
    return static_cast<size_t>((static_cast<Wide>(key * 0x9E3779B97F4A7C15ULL) * capacity_) >> 64);
  }
  size_t Next(size_t at) const { return at + 1 == capacity_ ? 0 : at + 1; }
  bool HasHome(size_t at) const { return (homes_[at >> 6] >> (at & 63)) & 1; }
  static uint64_t LongKey(std::string_view text);
  static size_t CapacityFor(size_t codes);
  CodeSlot FindLong(std::string_view text) const;
  const int32_t* FindBeyond(const Slot& slot, uint32_t key) const;
  // The table at capacity (a power of two) with every code placed again.
  void Rehash(size_t capacity);
  size_t Place(uint64_t key);

  std::unique_ptr<Slot[]> slots_;
  size_t capacity_ = 0;
  // A bit per slot: set when some text's search starts there, so that most texts no table holds are
  // answered from these few bytes.
  std::vector<uint64_t> homes_;
  std::vector<Fact> overflow_;
  std::vector<std::string_view> texts_;
  std::vector<CodeSlot> slotOf_;
  // The texts themselves, in blocks that never move.
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = 0;
  size_t blockSize_ = 0;
  size_t heldBlockBytes_ = 0;
  uint32_t generation_ = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_CODE_DICTIONARY_H_
