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

// Tagged cells: one word holding a record's address and, in the address's
// unused top 16 bits, the low 16 bits of its key's hash, so that a probe
// reads a record only when those match. 0 is a free cell. A table whose
// records may have addresses that use the top bits keeps plain addresses
// (tags off).
constexpr unsigned kTagShift = 48;
constexpr uint64_t kAddressMask = (uint64_t{1} << kTagShift) - 1;

inline uint64_t tag(uint32_t hash, bool tags) {
  return tags ? uint64_t{hash & 0xffff} << kTagShift : 0;
}
inline bool fits_tagged(const void* record) {
  return (reinterpret_cast<uintptr_t>(record) & ~kAddressMask) == 0;
}
inline uint64_t cell_of(const void* record, uint32_t hash, bool tags) {
  return reinterpret_cast<uintptr_t>(record) | tag(hash, tags);
}
// Whether a probe must look at the record in cell (its tag matches).
inline bool may_hold(uint64_t cell, uint64_t wanted_tag, bool tags) {
  return !tags || (cell & ~kAddressMask) == wanted_tag;
}
template <typename T>
T* record_of(uint64_t cell, bool tags) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(tags ? cell & kAddressMask : cell));
}

}  // namespace open_table

#endif  // NOLT_STORE_OPEN_TABLE_H_
