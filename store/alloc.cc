#include "store/alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "driver/output.h"
#include "nolt.h"
#include "store/huge_pages.h"
#include "store/small_heap.h"


namespace alloc_internal {

Counters counters;
bool small_from_heap = true;
bool all_small_from_heap = true;
void* pools[kPoolCount] = {};
int64_t pool_counts[kPoolCount] = {};

}  // namespace alloc_internal

using alloc_internal::all_small_from_heap;
using alloc_internal::counters;
using alloc_internal::pool_counts;
using alloc_internal::pools;

namespace {

SystemAllocator system_allocator = &std::malloc;

// Under AddressSanitizer every block comes from the system, so that the
// sanitizer sees each block's own bounds.
bool heap_sized(size_t size) { return !kUnderAddressSanitizer && size <= kSmallBlockLargest; }

void* system_block(size_t size) {
  if (heap_sized(size) && system_allocator == &std::malloc) return small_block(size);
  // Every block is physically at least pointer-size, so any block may later
  // hold a pool link.
  if (size < sizeof(void*)) size = sizeof(void*);
  return system_allocator(size);
}

void give_back(void* block, size_t size) {
  if (heap_sized(size) && (all_small_from_heap || is_small_block(block)))
    release_small_block(block, size);
  else
    std::free(block);
}

void* next_pooled(void* block) {
  void* next;
  std::memcpy(&next, block, sizeof next);
  return next;
}

void set_next_pooled(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

size_t pool_size(size_t size) { return size < 4 ? 4 : size; }

long address_of(const void* block) { return static_cast<long>(reinterpret_cast<intptr_t>(block)); }

}  // namespace

SystemAllocator set_system_allocator(SystemAllocator allocator) {
  SystemAllocator previous = system_allocator;
  system_allocator = allocator != nullptr ? allocator : &std::malloc;
  alloc_internal::small_from_heap = system_allocator == &std::malloc;
  if (system_allocator != &std::malloc) all_small_from_heap = false;
  return previous;
}

namespace {

// Asks get(size) for a block; when it is refused, gives back pooled blocks
// worth five times the size (at least 1024 bytes) and asks again, then all
// of them and asks a last time.
template <typename Get>
void* with_retries(size_t size, Get get) {
  void* block = get(size);
  if (block == nullptr) {
    int64_t target = size > static_cast<size_t>(std::numeric_limits<int64_t>::max() / 5)
                         ? std::numeric_limits<int64_t>::max()
                         : static_cast<int64_t>(size) * 5;
    if (target < 1024) target = 1024;
    release_pools(target);
    block = get(size);
  }
  if (block == nullptr) {
    release_pools(0);
    block = get(size);
  }
  return block;
}

}  // namespace

void* alloc_internal::counted_alloc_slow(size_t size, const char* label) {
  void* block = with_retries(size, system_block);
  if (block == nullptr) return nullptr;
  if (settings.memory_trace) {
    emit_text(format_text("\nMEM %ld ALLOC by: %s (%ld)", address_of(block),
                          label != nullptr ? label : "(null)", static_cast<long>(size)));
  }
  counters.current += static_cast<int64_t>(size);
  counters.blocks += 1;
  return block;
}

void alloc_internal::counted_free_slow(void* block, size_t size) {
  // The trace line shows the address, so it is composed before the block
  // goes back (the address is only printed, never used).
  std::string line;
  if (settings.memory_trace)
    line = format_text("\nMEM %ld FREE (%ld)", address_of(block), static_cast<long>(size));
  give_back(block, size);
  if (settings.memory_trace) emit_text(line);
  if (counters.current > counters.highest) counters.highest = counters.current;
  counters.current -= static_cast<int64_t>(size);
  counters.blocks -= 1;
}

void* gm2(size_t size) {
  size = pool_size(size);
  if (size >= static_cast<size_t>(kPoolCount)) return counted_alloc(size, "gm2");
  void* block = take_pooled(size);
  if (block != nullptr) return block;
  return counted_alloc(size, "gm2");
}

int64_t pooled_count(size_t size) {
  size = pool_size(size);
  if (size >= static_cast<size_t>(kPoolCount)) return 0;
  return pool_counts[size];
}

int pooled_free(void* block, size_t size) {
  if (block == nullptr) return 0;
  size = pool_size(size);
  if (size >= static_cast<size_t>(kPoolCount)) {
    counted_free(block, size);
    return 0;
  }
  set_next_pooled(block, pools[size]);
  pools[size] = block;
  pool_counts[size] += 1;
  return 1;
}

void release_pools(int64_t target) {
  emit_text("\n*** DEALLOCATING MEMORY ***\n");
  int64_t freed = 0;
  for (int size = kPoolCount - 1; size >= 4; --size) {
    void* block = pools[size];
    pools[size] = nullptr;
    pool_counts[size] = 0;
    while (block != nullptr) {
      void* next = next_pooled(block);
      counted_free(block, static_cast<size_t>(size));
      freed += size;
      block = next;
    }
    if (target > 0 && freed > target) {
      emit_text("\n*** MEMORY  DEALLOCATED ***\n");
      return;
    }
  }
  emit_text("\n*** MEMORY  DEALLOCATED ***\n");
}

void* zeroed_table(size_t size) {
  if (!kUnderAddressSanitizer && system_allocator == &std::malloc && size >= kHugePageSize)
    return with_retries(size, map_huge);
  // Cleared here rather than taken from calloc: written at once, the tables
  // of a run took markedly fewer page faults than calloc's memory did.
  void* table = with_retries(size, [](size_t n) { return system_allocator(n); });
  if (table != nullptr) std::memset(table, 0, size);
  return table;
}

void free_table(void* table, size_t size) {
  if (table == nullptr) return;
  if (size >= kHugePageSize && unmap_huge(table, size)) return;
  std::free(table);
}

void alloc_internal::out_of_memory() {
  report_message(LEVEL_ERROR, "Out of memory.");
  fatal_exit();
}
