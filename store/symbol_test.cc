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
  EXPECT_EQ(empty->length, 0u);
  EXPECT_STREQ(empty->text, "");
  EXPECT_EQ(add_symbol("", 0), empty);
}

TEST_F(SymbolTest, TextsThatDifferInOnePlaceAreToldApart) {
  // Texts that collide in simple sums of their bytes, and texts that share
  // their first or last eight bytes, are still different entries.
  const char* texts[] = {"a1", "b1", "1a", "ab", "ba", "abcdefgh", "abcdefghi", "xabcdefgh",
                         "abcdefgh1234567", "abcdefgh1234568", "", "a", "b"};
  std::vector<symbol*> entries;
  for (const char* text : texts) entries.push_back(add_symbol(text));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_STREQ(entries[i]->text, texts[i]);
    EXPECT_EQ(add_symbol(texts[i]), entries[i]);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(entries[i], entries[j]) << texts[i];
  }
}

// Among this many names of one length some share their 32-bit hash, so
// the texts themselves must tell them apart, at every length the compare
// takes in its own way.
TEST_F(SymbolTest, NamesSharingTheirHashAreToldApart) {
  const int count = 300000;
  char name[40];
  for (int width : {2, 6, 12, 20}) {
    SCOPED_TRACE(width);
    size_t before = symbol_count();
    for (int i = 0; i < count; ++i) {
      int n = std::snprintf(name, sizeof name, "k%d-%0*d", width, width, i);
      symbol* s = add_symbol(name, static_cast<size_t>(n));
      ASSERT_STREQ(s->text, name);
    }
    EXPECT_EQ(symbol_count() - before, static_cast<size_t>(count));
  }
}

size_t forecast_for_test = 0;
size_t test_forecast() { return forecast_for_test; }

TEST_F(SymbolTest, EveryNameStaysFoundWhileTheTableGrows) {
  // Growing by itself, and after room was made ahead (for fewer names, for
  // more, and again for fewer once they are in), with a forecast of none,
  // of the right count and of far too many: every name keeps its entry and
  // no entry is made twice.
  struct Case {
    size_t reserved;
    bool forecast;
    size_t expected;
  };
  const Case cases[] = {{0, false, 0},    {1000, false, 0}, {50000, false, 0},
                        {0, true, 0},     {0, true, 3000},  {1000, true, 3000},
                        {0, true, 1000000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "reserved " << c.reserved << " forecast " << c.forecast
                                      << " of " << c.expected);
    reset_symbol_table();
    forecast_for_test = c.expected;
    set_symbol_forecast(c.forecast ? &test_forecast : nullptr);
    if (c.reserved > 0) reserve_symbols(c.reserved);
    std::vector<symbol*> first;
    for (int i = 0; i < 3000; ++i) {
      std::string name = "name" + std::to_string(i * 7919 % 3000);
      symbol* s = add_symbol(name.c_str());
      first.push_back(s);
      if (i == 1500) reserve_symbols(10);
    }
    EXPECT_EQ(symbol_count(), 3000u);
    for (int i = 0; i < 3000; ++i) {
      std::string name = "name" + std::to_string(i * 7919 % 3000);
      EXPECT_EQ(add_symbol(name.c_str()), first[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(symbol_count(), 3000u);
    set_symbol_forecast(nullptr);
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
  EXPECT_EQ(pooled_count(symbol_size(3)), 1);  // "abc"
  EXPECT_EQ(pooled_count(symbol_size(5)), 1);  // "defgh"
  int64_t blocks = mem_blocks();
  int64_t current = mem_current();
  settings.memory_trace = 1;
  sink.text.clear();
  symbol* again = add_symbol("xyz");
  // The entry came from the pool of its size: nothing asked of the system.
  EXPECT_EQ(sink.text, "");
  EXPECT_EQ(mem_blocks(), blocks);
  EXPECT_EQ(mem_current(), current);
  EXPECT_STREQ(again->text, "xyz");
  EXPECT_EQ(pooled_count(symbol_size(3)), 0);
  EXPECT_NE(add_symbol("abc"), nullptr);
  (void)abc;
}

TEST_F(SymbolTest, FreshEntriesAreTracedAsAddSymbol) {
  release_pools(0);
  settings.memory_trace = 1;
  sink.text.clear();
  symbol* s = add_symbol("traced");
  EXPECT_EQ(sink.text, store_test::alloc_line(s, "add_symbol", symbol_size(6)));
}

TEST_F(SymbolTest, AMillionDistinctNamesStayCheapToFind) {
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
  // The table keeps the compared entries near one per lookup.
  uint64_t compared = symbol_probe_count() - probes;
  EXPECT_LT(compared, static_cast<uint64_t>(count) * 3);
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
