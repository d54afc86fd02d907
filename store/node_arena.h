// Fixed-place nodes carved in turn from large blocks and given back all at
// once: the nodes of an ordered index, which live as long
// as the index. The blocks double from 16 KiB up to a huge page, so a small
// index takes little and a large one sits in huge pages.
#ifndef NOLT_STORE_NODE_ARENA_H_
#define NOLT_STORE_NODE_ARENA_H_

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "store/alloc.h"
#include "store/huge_pages.h"

class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena() { clear(); }

  // A block of bytes, aligned to 16 bytes; its contents are unspecified (the
  // caller sets every field it reads). Out of memory ends the process.
  void* take(size_t bytes) {
    bytes = (bytes + 15) & ~size_t{15};
    // Under AddressSanitizer every node is a block of its own, whose
    // bounds the sanitizer checks.
    if (kUnderAddressSanitizer || static_cast<size_t>(end_ - next_) < bytes) grow(bytes);
    void* node = next_;
    next_ += bytes;
    return node;
  }

  // Gives every block back; nodes taken before are gone.
  void clear() {
    for (const Block& block : blocks_) free_table(block.start, block.bytes);
    blocks_.clear();
    next_ = end_ = nullptr;
  }

  static constexpr size_t kLargestBlock = kHugePageSize;

 private:
  static constexpr size_t kFirstBlock = size_t{16} << 10;

  struct Block {
    char* start;
    size_t bytes;
  };

  void grow(size_t bytes) {
    size_t size = blocks_.empty() ? kFirstBlock : 2 * blocks_.back().bytes;
    if (size > kLargestBlock) size = kLargestBlock;
    if (size < bytes || kUnderAddressSanitizer) size = bytes;
    // Blocks of a huge page are mapped on their own (cleared for nothing
    // there); smaller ones come from malloc, and nothing clears them.
    void* block = size >= kHugePageSize ? zeroed_table(size) : std::malloc(size);
    char* start = static_cast<char*>(block);
    if (start == nullptr) alloc_internal::out_of_memory();
    blocks_.push_back({start, size});
    next_ = start;
    end_ = start + size;
  }

  std::vector<Block> blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

#endif  // NOLT_STORE_NODE_ARENA_H_
