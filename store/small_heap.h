// The small-block heap behind the counted allocator.
//
// Blocks of up to kSmallBlockLargest bytes are carved from 1 MiB chunks in
// steps of 8 bytes, and a released block waits on the free list of its step
// for the next request of that step. A block costs exactly its rounded size:
// no header, no search. Chunks are never given back while the process lives.
#ifndef NOLT_STORE_SMALL_HEAP_H_
#define NOLT_STORE_SMALL_HEAP_H_

#include <cstddef>

constexpr size_t kSmallBlockLargest = 256;

// A block of at least size bytes (1 to kSmallBlockLargest), 8-byte aligned,
// or nullptr when the system refuses a new chunk.
void* small_block(size_t size);

// Puts a block from small_block back on its free list; size is the size it
// was asked for.
void release_small_block(void* block, size_t size);

// Whether block lies in one of the heap's chunks (so it came from
// small_block and must go back through release_small_block).
bool is_small_block(const void* block);

#endif  // NOLT_STORE_SMALL_HEAP_H_
