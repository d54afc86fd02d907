#include "store/symbol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "store/alloc.h"
#include "store/store_test_support.h"

namespace {

void* refuse_all(size_t) { return nullptr; }

class SymbolTest : public store_test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    reset_symbol_table();
  }
  void TearDown() override {
    reset_symbol_table();
    set_system_allocator(nullptr);
    StoreTest::TearDown();
  }
};

// The table's hash, written out again.
int reference_bucket(const std::string& text) {
  int h = 0;
  for (size_t i = 0; i < text.size(); ++i)
    h = (h + static_cast<unsigned char>(text[i]) * static_cast<int>(i % 16)) % 8192;
  return h % 167;
}

TEST_F(SymbolTest, EqualTextsShareOneEntry) {
  symbol* a = add_symbol("abc");
  EXPECT_EQ(add_symbol("abc"), a);
  EXPECT_NE(add_symbol("ABC"), a);
  EXPECT_STREQ(a->text, "abc");
  EXPECT_EQ(a->length, 3u);
  char buffer[] = "abc";
  EXPECT_EQ(add_symbol(buffer), a);
  EXPECT_NE(a->text, buffer);  // the table keeps its own copy
  buffer[0] = 'x';
  EXPECT_STREQ(a->text, "abc");
}

TEST_F(SymbolTest, EmptyTextIsAValidSymbol) {
  symbol* empty = add_symbol("");
  EXPECT_EQ(symbol_bucket(empty->text, empty->length), 0);
  EXPECT_STREQ(empty->text, "");
  EXPECT_EQ(add_symbol("", 0), empty);
}

TEST_F(SymbolTest, FirstCharacterAddsNothing) {
  EXPECT_EQ(symbol_bucket("a1", 2), 49);
  EXPECT_EQ(symbol_bucket("b1", 2), 49);
  symbol* a1 = add_symbol("a1");
  symbol* b1 = add_symbol("b1");
  EXPECT_NE(a1, b1);
  EXPECT_EQ(symbol_bucket(a1->text, a1->length), 49);
  EXPECT_EQ(symbol_bucket(b1->text, b1->length), 49);
  // Appended in order of first appearance.
  EXPECT_EQ(symbol_chain(49), a1);
  EXPECT_EQ(a1->next, b1);
  EXPECT_EQ(b1->next, nullptr);
}

TEST_F(SymbolTest, HashMatchesTheFormula) {
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    std::string text(random() % 70, '\0');
    for (char& c : text) c = static_cast<char>(random() % 256);
    EXPECT_EQ(symbol_bucket(text.data(), text.size()), reference_bucket(text));
  }
  // Positions that are multiples of 16 add nothing.
  std::string x(17, 'a');
  std::string y = x;
  y[16] = 'z';
  EXPECT_EQ(symbol_bucket(x.data(), x.size()), symbol_bucket(y.data(), y.size()));
}

TEST_F(SymbolTest, ChainsListNamesInOrderOfFirstAppearance) {
  std::vector<symbol*> order;
  for (int i = 0; i < 3000; ++i) {
    std::string name = "name" + std::to_string(i * 7919 % 3000);
    symbol* s = add_symbol(name.c_str());
    if (order.empty() || std::find(order.begin(), order.end(), s) == order.end())
      order.push_back(s);
  }
  EXPECT_EQ(symbol_count(), order.size());
  for (int b = 0; b < kSymbolBuckets; ++b) {
    std::vector<const symbol*> expected;
    for (symbol* s : order)
      if (symbol_bucket(s->text, s->length) == b) expected.push_back(s);
    std::vector<const symbol*> chain;
    for (const symbol* s = symbol_chain(b); s != nullptr; s = s->next) chain.push_back(s);
    EXPECT_EQ(chain, expected) << "bucket " << b;
  }
}

TEST_F(SymbolTest, TextsMayHoldAnyByte) {
  symbol* a = add_symbol("a\0b", 3);
  symbol* b = add_symbol("a\0c", 3);
  symbol* shorter = add_symbol("a");
  EXPECT_NE(a, b);
  EXPECT_NE(a, shorter);
  EXPECT_EQ(add_symbol("a\0b", 3), a);
  EXPECT_EQ(a->length, 3u);
  EXPECT_EQ(std::memcmp(a->text, "a\0b", 4), 0);  // terminated after length
  std::string high = "\xff\x80\x7f";
  EXPECT_EQ(add_symbol(high.data(), high.size()), add_symbol("\xff\x80\x7f"));
  // Longer texts than a pool size.
  std::string long_text(1000, 'q');
  symbol* l = add_symbol(long_text.data(), long_text.size());
  EXPECT_EQ(l->length, 1000u);
  EXPECT_EQ(add_symbol(long_text.c_str()), l);
}

TEST_F(SymbolTest, ResetCreatesNamesAnewFromThePools) {
  symbol* abc = add_symbol("abc");
  add_symbol("defgh");
  release_pools(0);
  reset_symbol_table();
  EXPECT_EQ(symbol_count(), 0u);
  for (int b = 0; b < kSymbolBuckets; ++b) EXPECT_EQ(symbol_chain(b), nullptr);
  EXPECT_EQ(pooled_count(sizeof(symbol)), 2);
  EXPECT_EQ(pooled_count(4), 1);  // "abc" and its terminator
  EXPECT_EQ(pooled_count(6), 1);  // "defgh"
  int64_t blocks = mem_blocks();
  int64_t current = mem_current();
  settings.memory_trace = 1;
  sink.text.clear();
  symbol* again = add_symbol("xyz");
  // Entry and text both came from the pools: nothing asked of the system.
  EXPECT_EQ(sink.text, "");
  EXPECT_EQ(mem_blocks(), blocks);
  EXPECT_EQ(mem_current(), current);
  EXPECT_STREQ(again->text, "xyz");
  EXPECT_EQ(pooled_count(sizeof(symbol)), 1);
  EXPECT_NE(add_symbol("abc"), nullptr);
  (void)abc;
}

TEST_F(SymbolTest, FreshEntriesAreTracedAsAddSymbol) {
  release_pools(0);
  settings.memory_trace = 1;
  sink.text.clear();
  symbol* s = add_symbol("traced");
  EXPECT_EQ(sink.text, store_test::alloc_line(s, "add_symbol", sizeof(symbol)) +
                           store_test::alloc_line(s->text, "gm2", 7));
}

TEST_F(SymbolTest, AMillionDistinctNamesDoNotScanChains) {
  const int count = 1000000;
  uint64_t probes = symbol_probe_count();
  char name[32];
  for (int i = 0; i < count; ++i) {
    int n = std::snprintf(name, sizeof name, "n%d", i);
    add_symbol(name, static_cast<size_t>(n));
  }
  EXPECT_EQ(symbol_count(), static_cast<size_t>(count));
  // A second pass finds every name.
  for (int i = 0; i < count; i += 997) {
    int n = std::snprintf(name, sizeof name, "n%d", i);
    symbol* s = add_symbol(name, static_cast<size_t>(n));
    EXPECT_STREQ(s->text, name);
  }
  EXPECT_EQ(symbol_count(), static_cast<size_t>(count));
  // Chains are about 6000 long; the index keeps the compared entries near
  // one per lookup.
  uint64_t compared = symbol_probe_count() - probes;
  EXPECT_LT(compared, static_cast<uint64_t>(count) * 3);
  size_t chained = 0;
  for (int b = 0; b < kSymbolBuckets; ++b)
    for (const symbol* s = symbol_chain(b); s != nullptr; s = s->next) ++chained;
  EXPECT_EQ(chained, static_cast<size_t>(count));
}

TEST_F(SymbolTest, NullTextEndsTheProcess) {
  EXPECT_EXIT(
      {
        nolt_test::use_stderr_output();
        add_symbol(nullptr);
      },
      ::testing::ExitedWithCode(1), "\n\\*\\*ERROR\\*\\*  Null string passed to add_symbol");
}

TEST_F(SymbolTest, RefusedEntryEndsTheProcess) {
  EXPECT_EXIT(
      {
        nolt_test::use_stderr_output();
        reset_symbol_table();
        release_pools(0);
        set_system_allocator(&refuse_all);
        add_symbol("never-seen-before");
      },
      ::testing::ExitedWithCode(1),
      "\n\\*\\*ERROR\\*\\* Unable to allocate memory in add_symbol\n");
}

TEST(SymbolTableCreation, RefusedTableEndsTheProcess) {
  // A threadsafe death test runs in a fresh process, where this test alone
  // runs and the table does not exist yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        nolt_test::use_stderr_output();
        set_system_allocator(&refuse_all);
        reset_symbol_table();
      },
      ::testing::ExitedWithCode(1),
      "\n\\*\\*ERROR\\*\\* Unable to allocate memory in hash table\n");
}

}  // namespace
