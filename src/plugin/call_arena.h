// The memory one CS_Process call's record lives in: handed out from a buffer the caller gives (the
// thread's, reused by every call), then from blocks of the heap once the buffer is used up, and let
// go all at once when the arena ends; giving back a single piece does nothing. What the standard
// monotonic resource does, with the common case (the piece fits in the buffer) a few instructions
// long, since a call takes a hundred or more pieces. Belongs to one call and one thread.
#ifndef QUORVEL_PLUGIN_CALL_ARENA_H_
#define QUORVEL_PLUGIN_CALL_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>

namespace quorvel {

class CallArena final : public std::pmr::memory_resource {
 public:
  CallArena(void* buffer, size_t size)
      : next_(reinterpret_cast<uintptr_t>(buffer)), end_(reinterpret_cast<uintptr_t>(buffer) + size) {}
  CallArena(const CallArena&) = delete;
  CallArena& operator=(const CallArena&) = delete;
  ~CallArena() override;

 private:
  // A block taken from the heap, freed when the arena ends.
  struct Block {
    Block* previous;
    size_t size;
    std::align_val_t alignment;
  };

  void* do_allocate(size_t bytes, size_t alignment) override {
    const uintptr_t at = (next_ + alignment - 1) & ~(alignment - 1);
    if (at <= end_ && bytes <= end_ - at) [[likely]] {
      next_ = at + bytes;
      return reinterpret_cast<void*>(at);
    }
    return AllocateBlock(bytes, alignment);
  }
  void do_deallocate(void*, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  // Takes a block from the heap big enough for bytes at alignment (and for what comes next), and
  // the piece from it.
  void* AllocateBlock(size_t bytes, size_t alignment);

  uintptr_t next_;
  uintptr_t end_;
  Block* blocks_ = nullptr;
  size_t nextBlock_ = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_CALL_ARENA_H_
