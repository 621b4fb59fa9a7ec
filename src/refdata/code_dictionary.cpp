#include "refdata/code_dictionary.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "base/string_hash.h"

namespace quorvel {
namespace {

constexpr size_t kFirstBlock = 4096;
constexpr size_t kLargestBlock = 1 << 20;
// At most half the slots are used, so a search soon meets an empty one.
constexpr size_t kLeastCapacity = 64;

constexpr uint32_t kGenerationMask = (1u << 24) - 1;
// Slots are numbered in 32 bits, and CodeSlot's largest value means none.
constexpr size_t kMostCodes = size_t{1} << 30;

std::atomic<uint32_t> gGenerations{0};

uint32_t NextGeneration() {
  uint32_t generation = 0;
  while (generation == 0) generation = (gGenerations.fetch_add(1, std::memory_order_relaxed) + 1) & kGenerationMask;
  return generation;
}

}  // namespace

CodeDictionary::CodeDictionary() : homes_(1, 0), generation_(NextGeneration()) {}

uint64_t CodeDictionary::LongKey(std::string_view text) { return kLongTag | (HashShortString(text) >> 8); }

CodeSlot CodeDictionary::FindLong(std::string_view text) const {
  const uint64_t key = LongKey(text);
  size_t at = Home(key);
  if (!HasHome(at)) return kNoSlot;
  while (true) {
    const Slot& slot = slots_[at];
    if (slot.key == key && texts_[slot.id] == text) return static_cast<CodeSlot>(at);
    if (slot.key == kEmptyKey) return kNoSlot;
    at = Next(at);
  }
}

const int32_t* CodeDictionary::FindBeyond(const Slot& slot, uint32_t key) const {
  const Fact* first = overflow_.data() + slot.inline_[kInlineFacts - 1].key;
  const Fact* last = first + ((slot.facts & kCountMask) - (kInlineFacts - 1));
  const Fact* at = std::lower_bound(first, last, key, [](const Fact& fact, uint32_t k) { return fact.key < k; });
  return at != last && at->key == key ? &at->value : nullptr;
}

std::string_view CodeDictionary::Keep(std::string_view text) {
  if (text.empty()) return std::string_view();
  if (blocks_.empty() || blockUsed_ + text.size() > blockSize_) {
    // Blocks double up to a megabyte, so a large folder needs few and a small one wastes little.
    const size_t next = blocks_.empty() ? kFirstBlock : std::min(blockSize_ * 2, kLargestBlock);
    blockSize_ = std::max(next, text.size());
    blocks_.push_back(std::make_unique<char[]>(blockSize_));
    heldBlockBytes_ += blockSize_;
    blockUsed_ = 0;
  }
  char* at = blocks_.back().get() + blockUsed_;
  std::memcpy(at, text.data(), text.size());
  blockUsed_ += text.size();
  return std::string_view(at, text.size());
}

size_t CodeDictionary::Place(uint64_t key) {
  size_t at = Home(key);
  homes_[at >> 6] |= uint64_t{1} << (at & 63);
  while (slots_[at].key != kEmptyKey) at = Next(at);
  return at;
}

void CodeDictionary::Rehash(size_t capacity) {
  std::unique_ptr<Slot[]> old = std::move(slots_);
  const size_t oldCapacity = capacity_;
  slots_ = std::make_unique<Slot[]>(capacity);
  capacity_ = capacity;
  homes_.assign((capacity + 63) / 64, 0);
  for (size_t i = 0; i < oldCapacity; ++i) {
    if (old[i].key == kEmptyKey) continue;
    const size_t at = Place(old[i].key);
    slots_[at] = old[i];
    slotOf_[old[i].id] = static_cast<CodeSlot>(at);
  }
  generation_ = NextGeneration();
}

// At most half the slots hold a code, in whole words of the bit map.
size_t CodeDictionary::CapacityFor(size_t codes) { return std::max(kLeastCapacity, (codes * 2 + 63) / 64 * 64); }

void CodeDictionary::Compact() {
  if (CapacityFor(texts_.size()) < capacity_) Rehash(CapacityFor(texts_.size()));
}

CodeId CodeDictionary::Intern(std::string_view text) {
  const CodeId found = Find(text);
  if (found != kNoCode) return found;
  if (texts_.size() >= kMostCodes) throw std::length_error("too many codes");
  if ((texts_.size() + 1) * 2 > capacity_) Rehash(std::max(CapacityFor(texts_.size() + 1), capacity_ * 2));
  const auto id = static_cast<CodeId>(texts_.size());
  const std::string_view kept = Keep(text);
  const uint64_t key = text.size() <= kLongestPacked ? Pack(text) : LongKey(text);
  const size_t at = Place(key);
  slots_[at].key = key;
  slots_[at].id = id;
  texts_.push_back(kept);
  slotOf_.push_back(static_cast<CodeSlot>(at));
  // A text looked up before it was added was remembered as no code.
  generation_ = NextGeneration();
  return id;
}

void CodeDictionary::SetRecord(CodeId id, std::span<const Fact> facts, bool related) {
  Slot& slot = slots_[slotOf_[id]];
  std::fill(std::begin(slot.inline_), std::end(slot.inline_), Fact{});
  if (facts.size() <= kInlineFacts) {
    std::copy(facts.begin(), facts.end(), slot.inline_);
  } else {
    std::copy(facts.begin(), facts.begin() + (kInlineFacts - 1), slot.inline_);
    slot.inline_[kInlineFacts - 1].key = static_cast<uint32_t>(overflow_.size());
    overflow_.insert(overflow_.end(), facts.begin() + (kInlineFacts - 1), facts.end());
    for (size_t i = kInlineFacts - 1; i < facts.size(); ++i)
      slot.inline_[kInlineFacts - 1].value |= BeyondBit(facts[i].key);
  }
  slot.facts = static_cast<uint32_t>(facts.size()) | (related ? kRelatedBit : 0);
}

void CodeDictionary::AppendRecord(CodeId id, std::vector<Fact>& facts) const {
  const Slot& slot = slots_[slotOf_[id]];
  const uint32_t count = slot.facts & kCountMask;
  if (count <= kInlineFacts) {
    facts.insert(facts.end(), slot.inline_, slot.inline_ + count);
    return;
  }
  facts.insert(facts.end(), slot.inline_, slot.inline_ + (kInlineFacts - 1));
  const Fact* rest = overflow_.data() + slot.inline_[kInlineFacts - 1].key;
  facts.insert(facts.end(), rest, rest + (count - (kInlineFacts - 1)));
}

void CodeDictionary::ClearRecords() {
  for (const CodeSlot at : slotOf_) {
    slots_[at].facts = 0;
    std::fill(std::begin(slots_[at].inline_), std::end(slots_[at].inline_), Fact{});
  }
  overflow_.clear();
}

void CodeDictionary::Clear() {
  slots_.reset();
  capacity_ = 0;
  homes_.assign(1, 0);
  std::vector<Fact>().swap(overflow_);
  std::vector<std::string_view>().swap(texts_);
  std::vector<CodeSlot>().swap(slotOf_);
  blocks_.clear();
  blockUsed_ = 0;
  blockSize_ = 0;
  heldBlockBytes_ = 0;
  generation_ = NextGeneration();
}

size_t CodeDictionary::HeldBytes() const {
  return heldBlockBytes_ + capacity_ * sizeof(Slot) + homes_.capacity() * sizeof(uint64_t) +
         overflow_.capacity() * sizeof(Fact) + texts_.capacity() * sizeof(std::string_view) +
         slotOf_.capacity() * sizeof(CodeSlot);
}

}  // namespace quorvel
