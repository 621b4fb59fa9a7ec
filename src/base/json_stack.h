// The work stack RapidJSON's readers, documents, writers and string buffers keep, for allocators
// wrapped in NullSafeStack. RapidJSON 1.1.0 tests for room by adding the size wanted to the stack's
// top before its first allocation, when the top is still a null pointer: undefined behaviour,
// which a sanitizer that halts on it reports at the first push of every parse and every reply.
// This stack is the same stack (lazy allocation, growth by half, the same interface) with room
// measured by subtracting pointers, which is defined on null pointers too. One stack belongs to
// one reader, document or writer, like RapidJSON's own. Included through base/json.h, which sets
// RapidJSON up before any of its headers.
#ifndef QUORVEL_BASE_JSON_STACK_H_
#define QUORVEL_BASE_JSON_STACK_H_

#include <rapidjson/internal/stack.h>

#include <cstddef>

namespace quorvel {

// An allocator of RapidJSON's, unchanged but for the stack RapidJSON builds over it.
template <typename Allocator>
class NullSafeStack : public Allocator {
 public:
  using Allocator::Allocator;
};

}  // namespace quorvel

namespace rapidjson::internal {

template <typename Allocator>
class Stack<quorvel::NullSafeStack<Allocator>> {
 public:
  using StackAllocator = quorvel::NullSafeStack<Allocator>;

  Stack(StackAllocator* allocator, size_t stackCapacity) : allocator_(allocator), initialCapacity_(stackCapacity) {}
  Stack(Stack&& other) noexcept { Take(other); }
  Stack& operator=(Stack&& other) noexcept {
    if (&other != this) {
      Destroy();
      Take(other);
    }
    return *this;
  }
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;
  ~Stack() { Destroy(); }

  void Swap(Stack& other) noexcept {
    Stack held(static_cast<Stack&&>(other));
    other.Take(*this);
    Take(held);
  }

  void Clear() { stackTop_ = stack_; }
  void ShrinkToFit() {
    if (Empty()) {
      StackAllocator::Free(stack_);
      stack_ = stackTop_ = stackEnd_ = nullptr;
    } else {
      Resize(GetSize());
    }
  }

  template <typename T>
  RAPIDJSON_FORCEINLINE void Reserve(size_t count = 1) {
    if (RAPIDJSON_UNLIKELY(static_cast<size_t>(stackEnd_ - stackTop_) < sizeof(T) * count)) Expand<T>(count);
  }
  template <typename T>
  RAPIDJSON_FORCEINLINE T* Push(size_t count = 1) {
    Reserve<T>(count);
    return PushUnsafe<T>(count);
  }
  template <typename T>
  RAPIDJSON_FORCEINLINE T* PushUnsafe(size_t count = 1) {
    RAPIDJSON_ASSERT(static_cast<size_t>(stackEnd_ - stackTop_) >= sizeof(T) * count);
    T* top = reinterpret_cast<T*>(stackTop_);
    stackTop_ += sizeof(T) * count;
    return top;
  }
  template <typename T>
  T* Pop(size_t count) {
    RAPIDJSON_ASSERT(GetSize() >= count * sizeof(T));
    stackTop_ -= count * sizeof(T);
    return reinterpret_cast<T*>(stackTop_);
  }

  template <typename T>
  T* Top() {
    RAPIDJSON_ASSERT(GetSize() >= sizeof(T));
    return reinterpret_cast<T*>(stackTop_ - sizeof(T));
  }
  template <typename T>
  const T* Top() const {
    RAPIDJSON_ASSERT(GetSize() >= sizeof(T));
    return reinterpret_cast<const T*>(stackTop_ - sizeof(T));
  }
  template <typename T>
  T* End() {
    return reinterpret_cast<T*>(stackTop_);
  }
  template <typename T>
  const T* End() const {
    return reinterpret_cast<const T*>(stackTop_);
  }
  template <typename T>
  T* Bottom() {
    return reinterpret_cast<T*>(stack_);
  }
  template <typename T>
  const T* Bottom() const {
    return reinterpret_cast<const T*>(stack_);
  }

  bool HasAllocator() const { return allocator_ != nullptr; }
  StackAllocator& GetAllocator() {
    RAPIDJSON_ASSERT(allocator_);
    return *allocator_;
  }
  bool Empty() const { return stackTop_ == stack_; }
  size_t GetSize() const { return static_cast<size_t>(stackTop_ - stack_); }
  size_t GetCapacity() const { return static_cast<size_t>(stackEnd_ - stack_); }

 private:
  template <typename T>
  void Expand(size_t count) {
    size_t capacity;
    if (!stack_) {
      if (!allocator_) ownAllocator_ = allocator_ = RAPIDJSON_NEW(StackAllocator)();
      capacity = initialCapacity_;
    } else {
      capacity = GetCapacity() + (GetCapacity() + 1) / 2;
    }
    const size_t size = GetSize() + sizeof(T) * count;
    Resize(capacity < size ? size : capacity);
  }

  void Resize(size_t capacity) {
    const size_t size = GetSize();
    stack_ = static_cast<char*>(allocator_->Realloc(stack_, GetCapacity(), capacity));
    stackTop_ = stack_ + size;
    stackEnd_ = stack_ + capacity;
  }

  void Destroy() {
    StackAllocator::Free(stack_);
    RAPIDJSON_DELETE(ownAllocator_);
  }

  // Takes other's memory and allocator, leaving it empty.
  void Take(Stack& other) {
    allocator_ = other.allocator_;
    ownAllocator_ = other.ownAllocator_;
    stack_ = other.stack_;
    stackTop_ = other.stackTop_;
    stackEnd_ = other.stackEnd_;
    initialCapacity_ = other.initialCapacity_;
    other.allocator_ = other.ownAllocator_ = nullptr;
    other.stack_ = other.stackTop_ = other.stackEnd_ = nullptr;
    other.initialCapacity_ = 0;
  }

  StackAllocator* allocator_ = nullptr;
  StackAllocator* ownAllocator_ = nullptr;
  char* stack_ = nullptr;
  char* stackTop_ = nullptr;
  char* stackEnd_ = nullptr;
  size_t initialCapacity_ = 0;
};

}  // namespace rapidjson::internal

#endif  // QUORVEL_BASE_JSON_STACK_H_
