#include "store/small_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

TEST(SmallHeapTest, BlocksAreAlignedDisjointAndKeepTheirBytes) {
  // Blocks of every size, filled with their own byte: a block that overlapped
  // another, or that was shorter than asked, would lose some of its bytes.
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  for (int round = 0; round < 40; ++round) {
    for (size_t size = 1; size <= kSmallBlockLargest; ++size) {
      auto* block = static_cast<unsigned char*>(small_block(size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
      EXPECT_TRUE(is_small_block(block));
      std::memset(block, static_cast<int>(blocks.size() & 0xff), size);
      blocks.push_back({block, size});
    }
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (size_t j = 0; j < blocks[i].second; ++j)
      ASSERT_EQ(blocks[i].first[j], static_cast<unsigned char>(i & 0xff)) << "block " << i;
  }
  for (auto [block, size] : blocks) release_small_block(block, size);
}

TEST(SmallHeapTest, ReleasedBlockServesTheNextRequestOfItsStep) {
  void* a = small_block(20);
  void* b = small_block(24);
  release_small_block(a, 20);
  EXPECT_EQ(small_block(17), a);  // 17 to 24 bytes share a step
  release_small_block(b, 24);
  EXPECT_NE(small_block(25), b);  // 25 bytes take the next step
  EXPECT_EQ(small_block(24), b);
}

TEST(SmallHeapTest, RequestsShareAStepByTheirRoundedSize) {
  // (size released, size asked next): 0 bytes take the 8-byte step.
  const std::pair<size_t, size_t> shared[] = {{8, 0}, {0, 1}, {1, 8}, {9, 16}, {249, 256}};
  for (auto [released, asked] : shared) {
    void* block = small_block(released);
    ASSERT_NE(block, nullptr);
    release_small_block(block, released);
    EXPECT_EQ(small_block_at_hand(asked), block) << released << " then " << asked;
    release_small_block(block, asked);
  }
}

TEST(SmallHeapTest, AtHandServesFreeListsAndTheTailButTakesNoChunk) {
  // Empty the largest step's free list and the newest chunk's tail, then the
  // smallest step's list and what is left of the tail (the heap's free lists
  // hold whatever earlier tests released, so every loop is bounded).
  std::vector<std::pair<void*, size_t>> taken;
  taken.push_back({small_block(8), 8});  // there is a chunk, if only this one
  ASSERT_NE(taken.back().first, nullptr);
  for (size_t size : {kSmallBlockLargest, size_t{8}}) {
    void* block;
    while (taken.size() < (size_t{1} << 22) && (block = small_block_at_hand(size)) != nullptr)
      taken.push_back({block, size});
  }
  ASSERT_LT(taken.size(), size_t{1} << 22);
  // A released block is served although no chunk has room.
  void* waiting = taken.back().first;
  taken.pop_back();
  release_small_block(waiting, 8);
  EXPECT_EQ(small_block_at_hand(3), waiting);
  EXPECT_EQ(small_block_at_hand(3), nullptr);
  // A new chunk, and the next block from its tail.
  void* fresh = small_block(kSmallBlockLargest);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(is_small_block(fresh));
  void* next = small_block_at_hand(kSmallBlockLargest);
  EXPECT_EQ(next, static_cast<char*>(fresh) + kSmallBlockLargest);
  taken.push_back({waiting, 3});
  taken.push_back({fresh, kSmallBlockLargest});
  if (next != nullptr) taken.push_back({next, kSmallBlockLargest});
  for (auto [block, size] : taken) release_small_block(block, size);
}

TEST(SmallHeapTest, TellsItsBlocksFromTheSystems) {
  void* mine = small_block(8);
  void* theirs = std::malloc(8);
  EXPECT_TRUE(is_small_block(mine));
  EXPECT_FALSE(is_small_block(theirs));
  EXPECT_FALSE(is_small_block(nullptr));
  std::free(theirs);
  release_small_block(mine, 8);
}

}  // namespace
