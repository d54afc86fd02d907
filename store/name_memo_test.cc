#include "store/name_memo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct node {
  const char* name;
  node* left;
  node* right;
};

class NameMemoTest : public ::testing::Test {
 protected:
  node* add(NameTree<node>& tree, const std::string& name) {
    texts_.push_back(std::make_unique<std::string>(name));
    nodes_.push_back(std::make_unique<node>(node{texts_.back()->c_str(), nullptr, nullptr}));
    tree.insert(nodes_.back().get());
    return nodes_.back().get();
  }

  // A new record under an existing name text.
  node* renamed(const char* name) {
    nodes_.push_back(std::make_unique<node>(node{name, nullptr, nullptr}));
    return nodes_.back().get();
  }

  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<std::unique_ptr<node>> nodes_;
};

// More names than the memo has slots, asked for by their own texts, by
// copies of them and by names not in the tree, before and after more names
// arrive: every answer is the tree's own.
TEST_F(NameMemoTest, AnswersAsTheTreeDoes) {
  NameTree<node> tree;
  NameMemo<node> memo;
  std::vector<node*> records;
  for (int i = 0; i < 200; ++i) records.push_back(add(tree, "r" + std::to_string(i * 37 % 200)));
  for (int round = 0; round < 3; ++round) {
    for (node* record : records) {
      EXPECT_EQ(memo.find(tree, record->name), record);
      std::string copy(record->name);
      EXPECT_EQ(memo.find(tree, copy.c_str()), record);
      std::string missing = copy + "x";
      EXPECT_EQ(memo.find(tree, missing.c_str()), nullptr);
    }
    for (int i = 0; i < 50; ++i)
      records.push_back(add(tree, "n" + std::to_string(round) + "_" + std::to_string(i)));
  }
}

// A tree released and built again from other records has another root:
// the memo forgets what it found in the old one.
TEST_F(NameMemoTest, ForgetsAnswersFromAnEarlierTree) {
  NameTree<node> tree;
  NameMemo<node> memo;
  node* first = add(tree, "alpha");
  node* second = add(tree, "beta");
  ASSERT_EQ(memo.find(tree, first->name), first);
  ASSERT_EQ(memo.find(tree, second->name), second);

  tree.release([](node*) {});
  EXPECT_EQ(memo.find(tree, second->name), nullptr);
  // The same name texts, now the names of new records.
  node* again = renamed(first->name);
  tree.insert(again);
  node* other = renamed(second->name);
  tree.insert(other);
  EXPECT_EQ(memo.find(tree, first->name), again);
  EXPECT_EQ(memo.find(tree, second->name), other);

  memo.clear();
  EXPECT_EQ(memo.find(tree, second->name), other);
}

}  // namespace
