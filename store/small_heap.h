// The small-block heap behind the counted allocator.
//
// Blocks of up to kSmallBlockLargest bytes are carved from 2 MiB chunks in
// steps of 8 bytes, and a released block waits on the free list of its step
// for the next request of that step. A block costs exactly its rounded size:
// no header, no search. Chunks are never given back while the process lives.
//
// Taking a block that is at hand (on a free list or in the newest chunk's
// tail) and releasing one are inline; only a new chunk costs a call.
#ifndef NOLT_STORE_SMALL_HEAP_H_
#define NOLT_STORE_SMALL_HEAP_H_

#include <cstddef>
#include <cstring>

constexpr size_t kSmallBlockLargest = 256;

namespace small_heap_internal {

constexpr size_t kStep = 8;
constexpr size_t kSteps = kSmallBlockLargest / kStep;

// Free blocks by step; a free block's first bytes link to the next one.
extern void* free_lists[kSteps + 1];
// The unused tail of the newest chunk.
extern char* bump;
extern char* bump_end;

// A request of 0 bytes takes the first step, so every block can hold a link.
inline size_t step_of(size_t size) { return size == 0 ? 1 : (size + kStep - 1) / kStep; }

}  // namespace small_heap_internal

// A block of at least size bytes (up to kSmallBlockLargest) from a free list
// or the newest chunk, or nullptr when only a new chunk could serve it.
inline void* small_block_at_hand(size_t size) {
  using namespace small_heap_internal;
  size_t step = step_of(size);
  void* block = free_lists[step];
  if (block != nullptr) {
    std::memcpy(&free_lists[step], block, sizeof(void*));
    return block;
  }
  size_t bytes = step * kStep;
  if (static_cast<size_t>(bump_end - bump) < bytes) return nullptr;
  block = bump;
  bump += bytes;
  return block;
}

// A block of at least size bytes (1 to kSmallBlockLargest), 8-byte aligned,
// or nullptr when the system refuses a new chunk.
void* small_block(size_t size);

// Puts a block from small_block back on its free list; size is the size it
// was asked for.
inline void release_small_block(void* block, size_t size) {
  using namespace small_heap_internal;
  size_t step = step_of(size);
  std::memcpy(block, &free_lists[step], sizeof(void*));
  free_lists[step] = block;
}

// Whether block lies in one of the heap's chunks (so it came from
// small_block and must go back through release_small_block).
bool is_small_block(const void* block);

#endif  // NOLT_STORE_SMALL_HEAP_H_
