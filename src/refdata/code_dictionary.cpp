#include "refdata/code_dictionary.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace quorvel {
namespace {

constexpr size_t kFirstBlock = 4096;
constexpr size_t kLargestBlock = 1 << 20;

std::atomic<uint32_t> gGenerations{0};

uint16_t NextGeneration() {
  uint16_t generation = 0;
  while (generation == 0) generation = static_cast<uint16_t>(gGenerations.fetch_add(1, std::memory_order_relaxed) + 1);
  return generation;
}

}  // namespace

CodeDictionary::CodeDictionary() : generation_(NextGeneration()) {}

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

CodeId CodeDictionary::Intern(std::string_view text) {
  const CodeId found = Find(text);
  if (found != kNoCode) return found;
  const auto id = static_cast<CodeId>(texts_.size());
  const std::string_view kept = Keep(text);
  texts_.push_back(kept);
  if (text.size() <= kLongestPacked) {
    packedIds_.emplace(Pack(text), id);
  } else {
    ids_.emplace(kept, id);
  }
  return id;
}

void CodeDictionary::Clear() {
  packedIds_.clear();
  ids_.clear();
  texts_.clear();
  blocks_.clear();
  blockUsed_ = 0;
  blockSize_ = 0;
  heldBlockBytes_ = 0;
  generation_ = NextGeneration();
}

size_t CodeDictionary::HeldBytes() const {
  return heldBlockBytes_ + texts_.capacity() * sizeof(std::string_view) +
         packedIds_.capacity() * (sizeof(std::pair<uint64_t, CodeId>) + 1) +
         ids_.capacity() * (sizeof(std::pair<std::string_view, CodeId>) + 1);
}

}  // namespace quorvel
