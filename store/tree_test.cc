#include "store/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/symbol.h"

namespace {

struct node {
  const char* name;
  node* left;
  node* right;
};

// Plain BST insertion, recursive (fine for the small reference trees).
void reference_insert(node*& root, node* n) {
  if (root == nullptr) {
    root = n;
    return;
  }
  if (std::strcmp(n->name, root->name) < 0)
    reference_insert(root->left, n);
  else
    reference_insert(root->right, n);
}

void reference_in_order(const node* n, std::vector<const node*>& out) {
  if (n == nullptr) return;
  reference_in_order(n->left, out);
  out.push_back(n);
  reference_in_order(n->right, out);
}

void reference_pre_order(const node* n, std::vector<const node*>& out) {
  if (n == nullptr) return;
  out.push_back(n);
  reference_pre_order(n->left, out);
  reference_pre_order(n->right, out);
}

void reference_post_order(const node* n, std::vector<const node*>& out) {
  if (n == nullptr) return;
  reference_post_order(n->left, out);
  reference_post_order(n->right, out);
  out.push_back(n);
}

// The shape as (name, left name, right name) in pre-order.
void shape(const node* n, std::vector<std::string>& out) {
  if (n == nullptr) return;
  out.push_back(std::string(n->name) + " L=" + (n->left ? n->left->name : "-") +
                " R=" + (n->right ? n->right->name : "-"));
  shape(n->left, out);
  shape(n->right, out);
}

struct Forest {
  explicit Forest(const std::vector<std::string>& names) : names(names) {
    a.resize(names.size());
    b.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      a[i] = {this->names[i].c_str(), nullptr, nullptr};
      b[i] = {this->names[i].c_str(), nullptr, nullptr};
    }
  }
  std::vector<std::string> names;
  std::vector<node> a, b;  // tree nodes, reference nodes
};

void check_against_reference(const std::vector<std::string>& names) {
  Forest f(names);
  NameTree<node> tree;
  node* reference = nullptr;
  for (size_t i = 0; i < names.size(); ++i) {
    tree.insert(&f.a[i]);
    reference_insert(reference, &f.b[i]);
  }
  std::vector<std::string> got, want;
  shape(tree.root(), got);
  shape(reference, want);
  ASSERT_EQ(got, want);

  auto names_of = [](const std::vector<const node*>& nodes) {
    std::vector<std::string> out;
    for (const node* n : nodes) out.push_back(n->name);
    return out;
  };
  std::vector<const node*> in, pre, post, ref;
  tree.in_order([&](node* n) { in.push_back(n); });
  reference_in_order(reference, ref);
  EXPECT_EQ(names_of(in), names_of(ref));
  ref.clear();
  tree.pre_order([&](node* n) { pre.push_back(n); });
  reference_pre_order(reference, ref);
  EXPECT_EQ(names_of(pre), names_of(ref));
  ref.clear();
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(tree.find(names[i].c_str()), &f.a[i]);
  EXPECT_EQ(tree.find("\x01not there"), nullptr);
  tree.release([&](node* n) { post.push_back(n); });
  reference_post_order(reference, ref);
  EXPECT_EQ(names_of(post), names_of(ref));
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(tree.find(names[0].c_str()), nullptr);
}

std::vector<std::string> distinct_random(size_t count, unsigned seed, int length) {
  std::mt19937 random(seed);
  std::vector<std::string> names;
  std::vector<std::string> seen;
  while (names.size() < count) {
    std::string s(1 + random() % static_cast<unsigned>(length), 'a');
    for (char& c : s) c = static_cast<char>('a' + random() % 4);
    if (std::find(names.begin(), names.end(), s) == names.end()) names.push_back(s);
  }
  return names;
}

TEST(NameTreeTest, ShapeEqualsPlainInsertionOnRandomInput) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    check_against_reference(distinct_random(1 + seed * 5, seed, 6));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(NameTreeTest, ShapeEqualsPlainInsertionOnSortedInput) {
  std::vector<std::string> names = distinct_random(300, 77, 8);
  std::sort(names.begin(), names.end());
  check_against_reference(names);
  std::reverse(names.begin(), names.end());
  check_against_reference(names);
}

TEST(NameTreeTest, ShapeEqualsPlainInsertionWhenASortedRunFollows) {
  // Random names first, then a long ascending (later descending) run: a
  // bushy top with a chain hanging from it.
  std::vector<std::string> names = distinct_random(500, 91, 8);
  std::sort(names.begin() + 150, names.end());
  check_against_reference(names);
  std::sort(names.begin() + 150, names.end(), std::greater<std::string>());
  check_against_reference(names);
}

TEST(NameTreeTest, ShapeEqualsPlainInsertionForManyLongNames) {
  // Thousands of names that share long prefixes (so sorting the queue must
  // look past its 8-byte keys), some of them ending inside the prefix.
  std::vector<std::string> names;
  for (const std::string& tail : distinct_random(4000, 5, 7)) {
    names.push_back("relation_prefix_" + tail);  // 16 shared bytes
    if (names.size() % 7 == 0) names.push_back("relation_pre" + tail);
    if (names.size() % 11 == 0) names.push_back("relation_prefix" + tail);
    if (names.size() % 13 == 0) names.push_back("relatio" + tail);  // ends near 8
    if (names.size() % 17 == 0) names.push_back(tail);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::mt19937 random(17);
  std::shuffle(names.begin(), names.end(), random);
  // An ascending start and a descending close around a shuffled middle.
  std::sort(names.begin(), names.begin() + 300);
  std::sort(names.begin() + 3000, names.end(), std::greater<std::string>());
  check_against_reference(names);
}

// Distinct names over bytes 0x01, 'a', 'b', 0x7f, 0x80 and 0xff, many of them
// sharing stems longer than the index's 8-byte keys or ending inside them.
std::vector<std::string> mixed_names(size_t count, unsigned seed) {
  static const char* const stems[] = {"", "relation_prefix_", "\xff\xff\xff\xff\xff\xff\xff\xff",
                                      "\x01\x01\x01\x01\x01\x01\x01", "abcdefgh", "ab"};
  static const char bytes[] = {'\x01', 'a', 'b', '\x7f', '\x80', '\xff'};
  std::mt19937 random(seed);
  std::vector<std::string> names;
  std::set<std::string> seen;
  while (names.size() < count) {
    std::string s = stems[random() % std::size(stems)];
    for (size_t n = random() % 12; n > 0; --n) s += bytes[random() % std::size(bytes)];
    if (seen.insert(s).second) names.push_back(s);
  }
  return names;
}

TEST(NameTreeTest, ShapeEqualsPlainInsertionForMixedBytes) {
  // Ascending names first, then names with stems past 8 bytes and bytes
  // 0x01 and 0xff in random order.
  std::vector<std::string> names = mixed_names(6000, 11);
  std::sort(names.begin(), names.begin() + 200);
  check_against_reference(names);
}

TEST(NameTreeTest, WalksBetweenInsertionsKeepTheShape) {
  // A walk places the queued records; records inserted after it queue
  // again and must find their places among the placed ones.
  std::vector<std::string> names = mixed_names(5000, 23);
  std::sort(names.begin(), names.begin() + 100);
  Forest f(names);
  NameTree<node> tree;
  node* reference = nullptr;
  const size_t batches[] = {1, 40, 150, 151, 1200, 3000, 5000};
  size_t inserted = 0;
  for (size_t end : batches) {
    SCOPED_TRACE(::testing::Message() << "after " << end << " names");
    for (; inserted < end; ++inserted) {
      tree.insert(&f.a[inserted]);
      reference_insert(reference, &f.b[inserted]);
    }
    std::vector<std::string> got, want;
    tree.in_order([&](node* n) { got.push_back(n->name); });
    std::vector<const node*> ref;
    reference_in_order(reference, ref);
    for (const node* n : ref) want.push_back(n->name);
    ASSERT_EQ(got, want);
    // Every other batch, the links too.
    if (end % 2 == 0) continue;
    got.clear();
    want.clear();
    shape(tree.root(), got);
    shape(reference, want);
    ASSERT_EQ(got, want);
  }
  std::vector<std::string> got, want;
  shape(tree.root(), got);
  shape(reference, want);
  EXPECT_EQ(got, want);
  tree.release([](node*) {});
  EXPECT_TRUE(tree.empty());
}

TEST(NameTreeTest, CursorGivesTheRecordsInOrderWithTheNextOnesInSight) {
  // For trees of several sizes, built from names in random and in sorted
  // order, the cursor gives the records of in_order one by one, and
  // ahead(d) is always the record d places on, or null past the last.
  for (bool sorted : {false, true}) {
    for (size_t count : {0u, 1u, 7u, 8u, 9u, 300u}) {
      std::vector<std::string> names;
      for (size_t i = 0; i < count; ++i) {
        size_t k = sorted ? i : (i * 7919) % count;
        names.push_back("n" + std::to_string(100000 + k));
      }
      Forest f(names);
      NameTree<node> tree;
      for (node& n : f.a) tree.insert(&n);
      std::vector<const node*> want;
      tree.in_order([&want](node* n) { want.push_back(n); });
      ASSERT_EQ(want.size(), count);

      size_t at = 0;
      NameTree<node>::Cursor cursor(tree);
      for (const node* n; (n = cursor.get()) != nullptr; cursor.advance(), ++at) {
        ASSERT_LT(at, count) << "sorted " << sorted;
        EXPECT_EQ(n, want[at]);
        for (size_t d = 0; d < 12; ++d)
          EXPECT_EQ(cursor.ahead(d), at + d < count ? want[at + d] : nullptr)
              << "count " << count << " at " << at << " distance " << d;
      }
      EXPECT_EQ(at, count) << "sorted " << sorted;
      tree.release([](node*) {});
    }
  }
}

TEST(NameTreeTest, ByteWiseOrder) {
  // Upper case before lower case, bytes of 128 and above last.
  check_against_reference({"m", "B", "a", "\xe9t", "Z", "ab", "", "a\x7f"});
  Forest f({"b", "B", "\xc3"});
  NameTree<node> tree;
  for (node& n : f.a) tree.insert(&n);
  std::vector<std::string> in;
  tree.in_order([&](node* n) { in.push_back(n->name); });
  EXPECT_EQ(in, (std::vector<std::string>{"B", "b", "\xc3"}));
}

TEST(NameTreeTest, SortKeysOfEveryLengthAndByte) {
  // Names of 0 to 11 bytes around the queue's 8-byte sort keys, with bytes
  // of 128 and above, after an ascending start: keys of short names must
  // sort as the names do.
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("k" + std::to_string(100 + i));
  std::vector<std::string> rest;
  const std::string bytes = "\x01" "a" "\x7f" "\x80" "\xff";
  for (size_t length = 1; length <= 11; ++length)
    for (char c : bytes) {
      rest.push_back(std::string(length, c));
      rest.push_back(std::string(length - 1, 'k') + c);
      rest.push_back("k1" + std::string(length, c));
    }
  rest.push_back("");
  std::sort(rest.begin(), rest.end());
  rest.erase(std::unique(rest.begin(), rest.end()), rest.end());
  rest.erase(std::remove_if(rest.begin(), rest.end(),
                            [&](const std::string& n) {
                              return std::find(names.begin(), names.end(), n) != names.end();
                            }),
             rest.end());
  std::mt19937 random(3);
  std::shuffle(rest.begin(), rest.end(), random);
  names.insert(names.end(), rest.begin(), rest.end());
  check_against_reference(names);
}

TEST(NameTreeTest, FindsSymbolTextsWhateverTheirLength) {
  // A symbol's text may hold a NUL; the tree knows the name up to it, so
  // the symbol's own text and a plain copy of that part find the record.
  reset_symbol_table();
  const symbol* held = add_symbol("ab\0cd", 5);
  const symbol* plain = add_symbol("xy");
  std::vector<node> nodes = {{held->text, nullptr, nullptr}, {plain->text, nullptr, nullptr}};
  NameTree<node> tree;
  for (node& n : nodes) tree.insert(&n);
  EXPECT_EQ(tree.find(held->text), &nodes[0]);
  EXPECT_EQ(tree.find(std::string("ab").c_str()), &nodes[0]);
  EXPECT_EQ(tree.find(add_symbol("ab")->text), &nodes[0]);
  EXPECT_EQ(tree.find(std::string("xy").c_str()), &nodes[1]);
  EXPECT_EQ(tree.find(plain->text), &nodes[1]);
  EXPECT_EQ(tree.find("ab\0cd"), &nodes[0]);
  EXPECT_EQ(tree.find("abc"), nullptr);
  tree.release([](node*) {});
  reset_symbol_table();
}

TEST(NameTreeTest, LongChainsNeedNoRecursion) {
  const int count = 300000;
  std::vector<std::string> names(count);
  char text[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(text, sizeof text, "n%07d", i);
    names[i] = text;
  }
  std::vector<node> nodes(count);
  NameTree<node> tree;
  for (int i = 0; i < count; ++i) {
    nodes[i] = {names[i].c_str(), nullptr, nullptr};
    tree.insert(&nodes[i]);
  }
  // Sorted input makes a chain to the right.
  EXPECT_EQ(tree.root(), &nodes[0]);
  EXPECT_EQ(nodes[0].right, &nodes[1]);
  EXPECT_EQ(nodes[count - 2].right, &nodes[count - 1]);
  EXPECT_EQ(nodes[5].left, nullptr);
  int visited = 0;
  const node* previous = nullptr;
  tree.in_order([&](node* n) {
    if (previous != nullptr) {
      EXPECT_LT(std::strcmp(previous->name, n->name), 0);
    }
    previous = n;
    ++visited;
  });
  EXPECT_EQ(visited, count);
  visited = 0;
  tree.pre_order([&](node* n) { visited += n == &nodes[visited] ? 1 : 0; });
  EXPECT_EQ(visited, count);
  visited = 0;
  tree.release([&](node* n) { visited += n == &nodes[count - 1 - visited] ? 1 : 0; });
  EXPECT_EQ(visited, count);
}

TEST(NameTreeTest, EmptyTree) {
  NameTree<node> tree;
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(tree.root(), nullptr);
  EXPECT_EQ(tree.find("a"), nullptr);
  int visits = 0;
  tree.in_order([&](node*) { ++visits; });
  tree.pre_order([&](node*) { ++visits; });
  tree.release([&](node*) { ++visits; });
  EXPECT_EQ(visits, 0);
}

}  // namespace
