// Large zeroed blocks mapped on their own, backed by huge pages where the
// system offers them. Filling such a block costs one page fault per 2 MiB
// instead of one per 4 KiB, and lookups spread over it seldom miss the
// address-translation caches: the large hash tables of a big run live in
// these.
#ifndef NOLT_STORE_HUGE_PAGES_H_
#define NOLT_STORE_HUGE_PAGES_H_

#include <cstddef>

constexpr size_t kHugePageSize = size_t{2} << 20;

// A zeroed block of bytes (rounded up to whole huge pages), aligned to a
// huge page, or nullptr when the system refuses it.
void* map_huge(size_t bytes);

// Unmaps block when map_huge made it (bytes as asked for) and returns true;
// returns false, touching nothing, for any other block.
bool unmap_huge(void* block, size_t bytes);

#endif  // NOLT_STORE_HUGE_PAGES_H_
