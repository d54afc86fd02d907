// The value lists' hidden index: entries whose values are no symbol texts,
// adds that follow a lookup, and texts passed as an entry's own value.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nolt.h"
#include "reader/input.h"
#include "reader/scanner.h"
#include "store/records.h"
#include "store/store_test_support.h"
#include "store/symbol.h"

namespace {

class ValueListTest : public store_test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    reset_symbol_table();
  }
  void TearDown() override {
    reset_symbol_table();
    StoreTest::TearDown();
  }

  // An entry put in front of list by hand, its value in a block of its own
  // (no symbol's text).
  wl* prepend_plain(wl* list, const std::string& text) {
    plain_.push_back(std::make_unique<char[]>(text.size() + 1));
    std::memcpy(plain_.back().get(), text.c_str(), text.size() + 1);
    wl* entry = alloc_wl();
    entry->value = plain_.back().get();
    entry->kind = TK_WORD;
    entry->count = 1;
    entry->next = list;
    return entry;
  }

  std::vector<std::unique_ptr<char[]>> plain_;
};

std::string word(const char* prefix, size_t i) { return prefix + std::to_string(i); }

// Values held in plain blocks live in the index beside symbol texts, through
// every growth of it (and its split into parts, past 65536 cells): the
// index must hash them from their text.
TEST_F(ValueListTest, IndexedValuesThatAreNoSymbolTexts) {
  struct Case {
    const char* name;
    size_t count;       // entries in all
    size_t plain_from;  // entries before this one come from add_listed_word only
    size_t plain_every; // then every so many is prepended by hand
  };
  const Case cases[] = {
      {"plain before the index is built", 2000, 0, 2},
      {"plain once indexed", 3000, 100, 7},
      {"plain in a split index", 90000, 60000, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wl* list = nullptr;
    for (size_t i = 0; i < c.count; ++i) {
      std::string text = word("v", i);
      if (i >= c.plain_from && (i - c.plain_from) % c.plain_every == 0)
        list = prepend_plain(list, text);
      else
        list = add_listed_word(list, text.c_str(), TK_WORD, 0);
      // A lookup takes entries prepended by hand into the index.
      if (i % 3 == 0) {
        ASSERT_EQ(is_listed_word(list, text.c_str()), 1) << text;
      }
    }
    for (size_t i = 0; i < c.count; ++i)
      ASSERT_EQ(is_listed_word(list, word("v", i).c_str()), 1) << i;
    for (size_t i = 0; i < 500; ++i)
      ASSERT_EQ(is_listed_word(list, word("absent", i).c_str()), 0) << i;
    // Removing every fifth entry shifts cells of both kinds back.
    wl* predecessor = nullptr;
    size_t at = 0;
    for (wl* e = list; e != nullptr; ++at) {
      if (at % 5 == 0)
        e = unlink_word(&list, e, predecessor);
      else
        predecessor = e, e = e->next;
    }
    // Entry k (newest first) held v(count - 1 - k).
    for (size_t i = 0; i < c.count; ++i)
      ASSERT_EQ(is_listed_word(list, word("v", i).c_str()), (c.count - 1 - i) % 5 == 0 ? 0 : 1)
          << i;
    release_wl_list(list);
    plain_.clear();
  }
}

// A text whose hash agrees with text_hash(other) in bits 8 to 27: in an
// index of a few thousand cells the two texts have the same home cell.
std::string same_home_as(const std::string& other, size_t from) {
  uint32_t wanted = text_hash(other.c_str(), other.size()) & 0x0fffff00u;
  for (size_t i = from;; ++i) {
    std::string text = word("y", i);
    if ((text_hash(text.c_str(), text.size()) & 0x0fffff00u) == wanted) return text;
  }
}

// The lookup of an added text ends at the free cell where it would go; an
// entry prepended by hand that the same lookup takes into the index may go
// into that very cell, which the add must then not overwrite.
TEST_F(ValueListTest, AddRightAfterTakingInAHandPrependedEntry) {
  for (size_t length : {20, 100, 700}) {
    SCOPED_TRACE(length);
    wl* list = nullptr;
    for (size_t i = 0; i < length; ++i)
      list = add_listed_word(list, word("k", i).c_str(), TK_WORD, 0);
    ASSERT_NE(list->hidden_index, 0);
    std::string prepended = word("x", length);
    std::string added = same_home_as(prepended, 0);
    wl* hand = alloc_wl();
    hand->value = add_symbol(prepended.c_str())->text;
    hand->kind = TK_WORD;
    hand->count = 1;
    hand->next = list;
    list = add_listed_word(hand, added.c_str(), TK_WORD, 0);
    ASSERT_NE(list, hand);
    EXPECT_STREQ(list->value, added.c_str());
    EXPECT_EQ(list->next, hand);
    EXPECT_EQ(is_listed_word(list, prepended.c_str()), 1);
    EXPECT_EQ(is_listed_word(list, added.c_str()), 1);
    // Adding either again counts it.
    EXPECT_EQ(add_listed_word(list, prepended.c_str(), TK_WORD, 0), list);
    EXPECT_EQ(hand->count, 2);
    EXPECT_EQ(add_listed_word(list, added.c_str(), TK_WORD, 0), list);
    EXPECT_EQ(list->count, 2);
    for (size_t i = 0; i < length; ++i)
      ASSERT_EQ(is_listed_word(list, word("k", i).c_str()), 1) << i;
    release_wl_list(list);
  }
}

// A text passed at the very address of an entry's value (as a token's
// interned text is) equals that entry, except that NaN equals nothing.
TEST_F(ValueListTest, TextAtTheAddressOfAnEntrysValue) {
  struct Case {
    const char* text;
    int kind;
    bool counted;  // false: a second entry is added
  };
  const Case cases[] = {
      {"abc", TK_WORD, true},      {"", TK_WORD, true},        {"\"s\"", TK_STRING, true},
      {"1.0", TK_NUMBER, true},    {"-0", TK_NUMBER, true},    {"nan", TK_NUMBER, false},
      {"-nan", TK_NUMBER, false},  {"1e999", TK_NUMBER, true},
  };
  for (size_t padding : {0, 3, 40}) {  // walked, or found through the index
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " after " + std::to_string(padding));
      wl* list = nullptr;
      for (size_t i = 0; i < padding; ++i) {
        std::string pad = c.kind == TK_NUMBER ? word("", i) + ".25" : word("p", i);
        list = add_listed_word(list, pad.c_str(), c.kind, 0);
      }
      wl* entry = add_listed_word(list, c.text, c.kind, 0);
      ASSERT_NE(entry, list);
      wl* again = add_listed_word(entry, entry->value, c.kind, 0);
      if (c.counted) {
        EXPECT_EQ(again, entry);
        EXPECT_EQ(entry->count, 2);
      } else {
        EXPECT_NE(again, entry);
        EXPECT_EQ(again->next, entry);
        EXPECT_EQ(entry->count, 1);
      }
      EXPECT_EQ(is_listed_word(again, entry->value), 1);
      release_wl_list(again);
    }
  }
}

// Equal numbers written differently are one numeric key of the index.
TEST_F(ValueListTest, EqualNumbersWrittenDifferentlyThroughTheIndex) {
  struct Case {
    const char* listed;
    const char* equal;
  };
  const Case cases[] = {
      {"0", "-0"},    {"-0.0", "0e7"}, {"100", "1e2"},     {"2.5", "2.50"},
      {"-3", "-3.0"}, {"1e999", "2e999"}, {"-1e999", "-5e400"}, {"1e-320", "10e-321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    wl* list = nullptr;
    for (size_t i = 0; i < 40; ++i)
      list = add_listed_word(list, (word("", i) + ".25").c_str(), TK_NUMBER, 0);
    wl* entry = add_listed_word(list, c.listed, TK_NUMBER, 0);
    ASSERT_NE(entry, list);
    for (size_t i = 40; i < 80; ++i)
      list = entry = add_listed_word(entry, (word("", i) + ".25").c_str(), TK_NUMBER, 0);
    ASSERT_NE(list->hidden_index, 0);
    EXPECT_EQ(add_listed_word(list, c.equal, TK_NUMBER, 0), list);
    int counted = 0;
    for (const wl* e = list; e != nullptr; e = e->next)
      if (std::strcmp(e->value, c.listed) == 0) counted = e->count;
    EXPECT_EQ(counted, 2);
    // Byte-wise the texts differ.
    EXPECT_EQ(is_listed_word(list, c.equal), 0);
    release_wl_list(list);
  }
}

}  // namespace

// Token texts that are new to the run go into a list without a lookup; they
// must still be found and counted by every later operation, through the
// index that lists of this length get; and a token whose text holds a NUL
// is never new, for its text reads as the bytes before the NUL, which
// another such token may share.
TEST_F(ValueListTest, TokenTextsNewToTheRunAreFoundAgain) {
  std::string text;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < 40; ++i) text += word("w", i) + " ";
  }
  text += std::string("\"a\0b\" \"a\0c\" zz", 15);
  reset_scanner();
  InputStream input(text.data(), text.size());
  wl* list = nullptr;
  wl* other = nullptr;
  size_t tokens = 0;
  while (next_token(&input) != TK_END_OF_FILE) {
    ++tokens;
    list = add_listed_word(list, current_token.text, TK_WORD, 0);
    // The same token in a second list, and a lookup now and then, which
    // builds the index and takes in what was added in front of it.
    other = add_listed_word(other, current_token.text, TK_WORD, 0);
    // A text is new once: listing the token again finds it.
    if (std::strcmp(current_token.text, "zz") == 0)
      list = add_listed_word(list, current_token.text, TK_WORD, 0);
    if (tokens % 7 == 0) {
      EXPECT_EQ(is_listed_word(list, current_token.text), 1);
    }
  }
  reset_scanner();
  EXPECT_EQ(tokens, 83u);
  for (wl* l : {list, other}) {
    size_t entries = 0;
    for (const wl* e = l; e != nullptr; e = e->next, ++entries) {
      std::string value = e->value;
      int expected = value == "zz" && l == other ? 1 : 2;  // both strings read as "\"a"
      EXPECT_EQ(e->count, expected) << value;
    }
    EXPECT_EQ(entries, 42u);
  }
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(is_listed_word(list, word("w", i).c_str()), 1) << i;
  release_wl_list(list);
  release_wl_list(other);
}
