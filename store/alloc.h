// The counted allocator: every block NOLT takes for its own data, with the
// running totals, the reuse pools of small blocks and the -z trace lines.
//
// Sizes are the sizes the callers ask for and state again when they give a
// block back; the totals count exactly those. Small blocks come from the
// small-block heap (store/small_heap.h), larger ones from the system. A block
// is physically at least pointer-size, so any block may go into a pool, where
// its first bytes hold the link to the next pooled block.
#ifndef NOLT_STORE_ALLOC_H_
#define NOLT_STORE_ALLOC_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nolt.h"
#include "store/small_heap.h"

#if defined(__SANITIZE_ADDRESS__)
#define NOLT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NOLT_UNDER_ASAN 1
#endif
#endif
#ifndef NOLT_UNDER_ASAN
#define NOLT_UNDER_ASAN 0
#endif

// Whether this build runs under AddressSanitizer. Every block then comes
// from the system, and lookup tables hold plain addresses, which its leak
// checker can follow.
constexpr bool kUnderAddressSanitizer = NOLT_UNDER_ASAN;

constexpr int kPoolCount = 300;  // pools hold blocks of 4 to 299 bytes

namespace alloc_internal {

// The run-wide counters, 64-bit so that no total can overflow. The use only
// falls at a release, so highest is brought up to date there (and when it
// is read), not at every allocation.
struct Counters {
  int64_t current = 0;
  int64_t highest = 0;  // the highest use up to the latest release
  int64_t blocks = 0;
};
extern Counters counters;

// True while "the system" is malloc: small blocks then come from the
// small-block heap.
extern bool small_from_heap;
// False once a stand-in system was installed: from then on a small block
// may come from either source, and a release asks the heap which.
extern bool all_small_from_heap;

// Reuse pools by exact size; a pooled block's first bytes link to the next.
extern void* pools[kPoolCount];
extern int64_t pool_counts[kPoolCount];

// Whether a block of that size is served by the small-block heap without
// a trace line, and so may take the inline path.
inline bool quiet_heap_sized(size_t size) {
  return !kUnderAddressSanitizer && size <= kSmallBlockLargest && settings.memory_trace == 0;
}

// The full paths: the system, retries after releasing pools, trace lines.
void* counted_alloc_slow(size_t size, const char* label);
void counted_free_slow(void* block, size_t size);
[[noreturn]] void out_of_memory();

}  // namespace alloc_internal

// Returns a block of size bytes or nullptr when the system refuses it even
// after the pools were released. A small block at hand in the heap, with no
// trace and no stand-in system, is taken inline.
inline void* counted_alloc(size_t size, const char* label) {
  using namespace alloc_internal;
  if (quiet_heap_sized(size) && small_from_heap) {
    void* block = small_block_at_hand(size);
    if (block != nullptr) {
      counters.current += static_cast<int64_t>(size);
      counters.blocks += 1;
      return block;
    }
  }
  return counted_alloc_slow(size, label);
}

inline void counted_free(void* block, size_t size) {
  using namespace alloc_internal;
  if (block == nullptr) return;
  if (quiet_heap_sized(size) && all_small_from_heap) {
    release_small_block(block, size);
    if (counters.current > counters.highest) counters.highest = counters.current;
    counters.current -= static_cast<int64_t>(size);
    counters.blocks -= 1;
    return;
  }
  counted_free_slow(block, size);
}

// Pooled blocks of at least 4 (and at least pointer-size) bytes.
void* gm2(size_t size);
// Returns 1 when the block went into a pool, 0 when it went to the system.
int pooled_free(void* block, size_t size);
// Gives pooled blocks back; a target of 0 or less releases all of them.
void release_pools(int64_t target);

// The first block of the pool of exactly that size (sizes below 4 count as
// 4), or nullptr when that pool is empty or the size is not pooled. Nothing
// is asked of the system. (The symbol table takes its entries this way.)
inline void* take_pooled(size_t size) {
  using namespace alloc_internal;
  if (size < 4) size = 4;
  if (size >= static_cast<size_t>(kPoolCount)) return nullptr;
  void* block = pools[size];
  if (block == nullptr) return nullptr;
  std::memcpy(&pools[size], block, sizeof(void*));
  pool_counts[size] -= 1;
  return block;
}
// Blocks held in the pool of that size (sizes below 4 count as 4).
int64_t pooled_count(size_t size);

// The run-wide counters, 64-bit (never reset while the process lives).
inline int64_t mem_current() { return alloc_internal::counters.current; }
inline int64_t mem_highest() {
  const alloc_internal::Counters& c = alloc_internal::counters;
  return c.current > c.highest ? c.current : c.highest;
}
inline int64_t mem_blocks() { return alloc_internal::counters.blocks; }

// Zeroed memory for the lookup tables kept beside the records: from the
// system (the stand-in included), released and retried like counted_alloc
// on refusal, but neither counted nor traced. Tables of a huge page or more
// are mapped on their own (store/huge_pages.h). Give a table back with
// free_table and the size it was asked for.
void* zeroed_table(size_t size);
void free_table(void* table, size_t size);

// Allocates through counted_alloc; on refusal reports "Out of memory." and
// ends the process.
inline void* must_alloc(size_t size, const char* label) {
  void* block = counted_alloc(size, label);
  if (block == nullptr) alloc_internal::out_of_memory();
  return block;
}

// Test seam: the function that stands for "the system" (malloc by default).
// Returns the previous one; nullptr restores malloc. While a stand-in is
// installed every block comes from it, small ones included; its blocks are
// given back with free, so it must return malloc-compatible blocks (or
// refuse with nullptr).
using SystemAllocator = void* (*)(size_t);
SystemAllocator set_system_allocator(SystemAllocator allocator);

#endif  // NOLT_STORE_ALLOC_H_
