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

// Returns a block of size bytes or nullptr when the system refuses it even
// after the pools were released.
void* counted_alloc(size_t size, const char* label);
void counted_free(void* block, size_t size);

// Pooled blocks of at least 4 (and at least pointer-size) bytes.
void* gm2(size_t size);
// Returns 1 when the block went into a pool, 0 when it went to the system.
int pooled_free(void* block, size_t size);
// Gives pooled blocks back; a target of 0 or less releases all of them.
void release_pools(int64_t target);

// The first block of the pool of exactly that size (sizes below 4 count as
// 4), or nullptr when that pool is empty or the size is not pooled. Nothing
// is asked of the system. (The symbol table takes its entries this way.)
void* take_pooled(size_t size);
// Blocks held in the pool of that size (sizes below 4 count as 4).
int64_t pooled_count(size_t size);

// The run-wide counters, 64-bit (never reset while the process lives).
int64_t mem_current();
int64_t mem_highest();
int64_t mem_blocks();

// Memory for the lookup tables kept beside the records: straight from the
// system (the stand-in included), released and retried like counted_alloc
// on refusal, but neither counted nor traced. Give it back with std::free.
void* uncounted_alloc(size_t size);

// Allocates through counted_alloc; on refusal reports "Out of memory." and
// ends the process.
void* must_alloc(size_t size, const char* label);

// Test seam: the function that stands for "the system" (malloc by default).
// Returns the previous one; nullptr restores malloc. While a stand-in is
// installed every block comes from it, small ones included; its blocks are
// given back with free, so it must return malloc-compatible blocks (or
// refuse with nullptr).
using SystemAllocator = void* (*)(size_t);
SystemAllocator set_system_allocator(SystemAllocator allocator);

#endif  // NOLT_STORE_ALLOC_H_
