// Counts the heap allocations of the whole process (the plug-in it loads included) while a counter
// is running: malloc and its relatives are replaced by ones that count and hand over to glibc's own,
// so every allocation reaches them, whether it comes from operator new, RapidJSON or C code.
// Include this header in exactly one source file of a program: it defines those functions.
// Counting is per thread, so other threads' allocations never count.
#ifndef QUORVEL_TESTS_SUPPORT_ALLOCATION_COUNTER_H_
#define QUORVEL_TESTS_SUPPORT_ALLOCATION_COUNTER_H_

#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace quorvel::testing {

// Allocations on this thread while counting is on.
inline thread_local bool tCounting = false;
inline thread_local int64_t tAllocations = 0;

inline void CountAllocation() {
  if (tCounting) ++tAllocations;
}

// Counts the allocations of this thread from construction until Count().
class AllocationCounter {
 public:
  AllocationCounter() {
    tAllocations = 0;
    tCounting = true;
  }
  ~AllocationCounter() { tCounting = false; }
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  int64_t Count() const { return tAllocations; }
};

}  // namespace quorvel::testing

extern "C" {
void* malloc(size_t size) {
  quorvel::testing::CountAllocation();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  quorvel::testing::CountAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
  quorvel::testing::CountAllocation();
  return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
  quorvel::testing::CountAllocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  quorvel::testing::CountAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** pointer, size_t alignment, size_t size) {
  quorvel::testing::CountAllocation();
  *pointer = __libc_memalign(alignment, size);
  return *pointer ? 0 : 12;  // ENOMEM
}
void free(void* pointer) { __libc_free(pointer); }
}

#endif  // QUORVEL_TESTS_SUPPORT_ALLOCATION_COUNTER_H_
