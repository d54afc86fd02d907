#include "store/small_heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "store/huge_pages.h"

namespace small_heap_internal {

void* free_lists[kSteps + 1] = {};
char* bump = nullptr;
char* bump_end = nullptr;

}  // namespace small_heap_internal

using small_heap_internal::bump;
using small_heap_internal::bump_end;

namespace {

constexpr unsigned kChunkBits = 21;
constexpr size_t kChunkSize = size_t{1} << kChunkBits;
static_assert(kChunkSize == kHugePageSize);
// Chunks after the first are huge pages (store/huge_pages.h): a large run
// then takes one page fault per chunk instead of one per 4 KiB, while a
// small run keeps touching only the pages it uses.
constexpr size_t kPlainChunks = 1;

// The chunks, by chunk number (address >> kChunkBits; chunks are aligned to
// their size, so every address in a chunk has the chunk's number): an
// open-addressing set, never more than half full. 0 marks a free cell.
std::vector<uintptr_t> chunk_cells;
size_t chunk_count = 0;

size_t chunk_slot(uintptr_t number, size_t mask) {
  return static_cast<size_t>((number * 0x9e3779b97f4a7c15ULL) >> 20) & mask;
}

void remember_chunk(uintptr_t number) {
  if (2 * (chunk_count + 1) > chunk_cells.size()) {
    std::vector<uintptr_t> old(chunk_cells.empty() ? 64 : 2 * chunk_cells.size(), 0);
    old.swap(chunk_cells);
    size_t mask = chunk_cells.size() - 1;
    for (uintptr_t n : old) {
      if (n == 0) continue;
      size_t i = chunk_slot(n, mask);
      while (chunk_cells[i] != 0) i = (i + 1) & mask;
      chunk_cells[i] = n;
    }
  }
  size_t mask = chunk_cells.size() - 1;
  size_t i = chunk_slot(number, mask);
  while (chunk_cells[i] != 0) i = (i + 1) & mask;
  chunk_cells[i] = number;
  ++chunk_count;
}

bool new_chunk() {
  void* chunk = chunk_count < kPlainChunks ? std::aligned_alloc(kChunkSize, kChunkSize)
                                           : map_huge(kChunkSize);
  if (chunk == nullptr) return false;
  remember_chunk(reinterpret_cast<uintptr_t>(chunk) >> kChunkBits);
  bump = static_cast<char*>(chunk);
  bump_end = bump + kChunkSize;
  return true;
}

}  // namespace

void* small_block(size_t size) {
  void* block = small_block_at_hand(size);
  if (block != nullptr || !new_chunk()) return block;
  // A fresh chunk holds any small block.
  return small_block_at_hand(size);
}

bool is_small_block(const void* block) {
  if (chunk_count == 0) return false;
  uintptr_t number = reinterpret_cast<uintptr_t>(block) >> kChunkBits;
  if (number == 0) return false;
  size_t mask = chunk_cells.size() - 1;
  for (size_t i = chunk_slot(number, mask); chunk_cells[i] != 0; i = (i + 1) & mask)
    if (chunk_cells[i] == number) return true;
  return false;
}
