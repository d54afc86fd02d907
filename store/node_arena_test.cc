#include "store/node_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Nodes of several sizes, taken until the arena has gone well past its
// largest block: each is aligned, apart from every other and keeps what was
// written into it while the others are taken and written.
TEST(NodeArenaTest, NodesAreAlignedApartAndKeepTheirBytes) {
  NodeArena arena;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::pair<unsigned char*, size_t>> taken;
    size_t total = 0;
    const size_t sizes[] = {1, 24, 1224, 2104, 4096};
    for (size_t i = 0; total < 3 * NodeArena::kLargestBlock; ++i) {
      size_t bytes = sizes[i % 5];
      auto* node = static_cast<unsigned char*>(arena.take(bytes));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(node) % 16, 0u);
      std::memset(node, static_cast<int>(i % 251) + 1, bytes);
      taken.push_back({node, bytes});
      total += bytes;
    }
    for (size_t i = 0; i < taken.size(); ++i) {
      auto [node, bytes] = taken[i];
      ASSERT_EQ(node[0], static_cast<unsigned char>(i % 251 + 1)) << i;
      ASSERT_EQ(node[bytes - 1], static_cast<unsigned char>(i % 251 + 1)) << i;
    }
    std::sort(taken.begin(), taken.end());
    for (size_t i = 1; i < taken.size(); ++i)
      ASSERT_LE(taken[i - 1].first + taken[i - 1].second, taken[i].first);
    // After clear the arena starts again.
    arena.clear();
  }
  void* whole = arena.take(NodeArena::kLargestBlock);
  ASSERT_NE(whole, nullptr);
  std::memset(whole, 1, NodeArena::kLargestBlock);
}

}  // namespace
