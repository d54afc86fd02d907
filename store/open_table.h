// Slot arithmetic shared by the open-addressing lookup tables of the store.
//
// Tables hold any number of cells, not only powers of two: a hash picks its
// home cell by multiply-shift, and a table grows by half once it is four
// fifths full, so a table of n keys takes between 1.25 n and 1.9 n cells.
#ifndef NOLT_STORE_OPEN_TABLE_H_
#define NOLT_STORE_OPEN_TABLE_H_

#include <cstddef>
#include <cstdint>

namespace open_table {

constexpr size_t kFirstSize = 16;

inline size_t home(uint32_t hash, size_t size) {
  return static_cast<size_t>((uint64_t{hash} * size) >> 32);
}

inline size_t next(size_t i, size_t size) { return i + 1 == size ? 0 : i + 1; }

// Steps from cell a forward to cell b, wrapping at the end.
inline size_t distance(size_t a, size_t b, size_t size) { return b >= a ? b - a : b + size - a; }

// Whether a table of size cells must grow before it takes one more key.
inline bool full(size_t used, size_t size) { return 5 * (used + 1) > 4 * size; }

inline size_t grown(size_t size) { return size < kFirstSize ? kFirstSize : size + size / 2; }

// A 32-bit hash of a 64-bit value.
inline uint32_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return static_cast<uint32_t>(x);
}

}  // namespace open_table

#endif  // NOLT_STORE_OPEN_TABLE_H_
