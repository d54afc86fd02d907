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
