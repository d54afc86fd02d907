#include "store/record_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct node {
  const char* name;
  node* left;
  node* right;
};

// For trees of several sizes, built from names in random order (a plain
// tree) and in sorted order (which switches the tree to its ordered
// index), the window gives the records of in_order one by one, and ahead(d)
// is always the record d places on, or null past the last.
TEST(RecordWindowTest, GivesTheRecordsInOrderWithTheNextOnesInSight) {
  for (bool sorted : {false, true}) {
    for (size_t count : {0u, 1u, 7u, 8u, 9u, 300u}) {
      std::vector<std::string> names;
      for (size_t i = 0; i < count; ++i) {
        size_t k = sorted ? i : (i * 7919) % count;
        names.push_back("n" + std::to_string(100000 + k));
      }
      std::vector<node> nodes(count);
      NameTree<node> tree;
      for (size_t i = 0; i < count; ++i) {
        nodes[i] = {names[i].c_str(), nullptr, nullptr};
        tree.insert(&nodes[i]);
      }
      std::vector<const node*> want;
      tree.in_order([&want](node* n) { want.push_back(n); });
      ASSERT_EQ(want.size(), count);

      RecordWindow<node> window(tree);
      size_t at = 0;
      for (const node* n; (n = window.get()) != nullptr; window.advance(), ++at) {
        ASSERT_LT(at, count) << "sorted " << sorted;
        EXPECT_EQ(n, want[at]);
        for (size_t d = 1; d < RecordWindow<node>::kWindow; ++d)
          EXPECT_EQ(window.ahead(d), at + d < count ? want[at + d] : nullptr)
              << "count " << count << " at " << at << " distance " << d;
      }
      EXPECT_EQ(at, count) << "sorted " << sorted;
      tree.release([](node*) {});
    }
  }
}

}  // namespace
