#include "store/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Whether every byte of the block is zero.
bool all_zero(const void* block, size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(HugePagesTest, BlocksAreAlignedZeroedAndWholePages) {
  for (size_t bytes : {size_t{1}, kHugePageSize - 1, kHugePageSize, kHugePageSize + 1,
                       3 * kHugePageSize}) {
    void* block = map_huge(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHugePageSize, 0u) << bytes;
    EXPECT_TRUE(all_zero(block, bytes)) << bytes;
    // The whole of the rounded-up size is the caller's to use.
    size_t whole = (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
    std::memset(block, 0xab, whole);
    EXPECT_TRUE(unmap_huge(block, bytes)) << bytes;
  }
}

TEST(HugePagesTest, RefusesWhatNoMappingCanHold) {
  EXPECT_EQ(map_huge(0), nullptr);
  EXPECT_EQ(map_huge(SIZE_MAX), nullptr);
  EXPECT_EQ(map_huge(SIZE_MAX - kHugePageSize), nullptr);
}

TEST(HugePagesTest, OnlyItsOwnBlocksAreUnmapped) {
  void* other = std::malloc(3 * kHugePageSize);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(unmap_huge(other, 3 * kHugePageSize));
  std::free(other);
  void* block = map_huge(kHugePageSize);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(unmap_huge(block, kHugePageSize));
  EXPECT_FALSE(unmap_huge(block, kHugePageSize));  // already gone
}

// Many single pages bring in the pages made ready ahead; each must still
// be fresh (zero, even where an earlier block was written and given back),
// distinct and writable, in any order of release.
TEST(HugePagesTest, PagesMadeReadyAheadAreFreshAndDistinct) {
  std::vector<void*> blocks;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 24; ++i) {
      void* block = map_huge(kHugePageSize);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHugePageSize, 0u);
      ASSERT_TRUE(all_zero(block, kHugePageSize)) << round << " " << i;
      for (void* earlier : blocks) ASSERT_NE(earlier, block);
      std::memset(block, i + 1, kHugePageSize);
      blocks.push_back(block);
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
      const unsigned char* p = static_cast<const unsigned char*>(blocks[i]);
      EXPECT_EQ(p[0], static_cast<unsigned char>(i + 1));
      EXPECT_EQ(p[kHugePageSize - 1], static_cast<unsigned char>(i + 1));
    }
    // Odd ones first, then the rest.
    for (size_t i = 1; i < blocks.size(); i += 2) EXPECT_TRUE(unmap_huge(blocks[i], kHugePageSize));
    for (size_t i = 0; i < blocks.size(); i += 2) EXPECT_TRUE(unmap_huge(blocks[i], kHugePageSize));
    blocks.clear();
  }
}

}  // namespace
