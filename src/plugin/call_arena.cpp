#include "plugin/call_arena.h"

#include <algorithm>
#include <cstdint>

namespace quorvel {
namespace {

// Heap blocks double from this size, so that a large request takes few of them.
constexpr size_t kFirstBlock = 64 * 1024;

}  // namespace

CallArena::~CallArena() {
  while (blocks_) {
    Block* previous = blocks_->previous;
    // Unsized: clang before 17 declares no sized deallocation unless asked to.
    ::operator delete(blocks_, blocks_->alignment);
    blocks_ = previous;
  }
}

void* CallArena::AllocateBlock(size_t bytes, size_t alignment) {
  // The piece begins after the block's header, at its alignment.
  const size_t header = (sizeof(Block) + alignment - 1) & ~(alignment - 1);
  if (bytes > SIZE_MAX / 2 - header) throw std::bad_alloc();
  nextBlock_ = std::max(nextBlock_ == 0 ? kFirstBlock : nextBlock_ * 2, header + bytes);
  const size_t size = nextBlock_;
  const std::align_val_t blockAlignment{std::max(alignment, alignof(std::max_align_t))};
  void* memory = ::operator new(size, blockAlignment);
  auto* block = new (memory) Block{blocks_, size, blockAlignment};
  blocks_ = block;
  const uintptr_t at = reinterpret_cast<uintptr_t>(memory) + header;
  next_ = at + bytes;
  end_ = reinterpret_cast<uintptr_t>(memory) + size;
  return reinterpret_cast<void*>(at);
}

}  // namespace quorvel
