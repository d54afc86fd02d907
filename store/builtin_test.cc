/*
 * Checks the table of built-in names and the lookup that answers for them. The table holds
 * upper-case names while is_builtin matches lower case exactly, so rows are lowered before they
 * are looked up. The death tests run in child processes, since their bodies end the process and
 * need a letter tree not yet built.
 */
#include "store/builtin.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "store/alloc.h"
#include "store/store_test_support.h"

namespace {

class BuiltinTest : public store_test::StoreTest {};

// Changes only A to Z: "AND" gives "and", while "&&" comes back as it was.
std::string lowered(const char* name) {
  std::string text(name);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

TEST_F(BuiltinTest, TableHasEightyOneRowsWithDistinctCodes) {
  std::set<int> codes;
  std::set<std::string> names;
  for (const BuiltinRow& row : kBuiltinTable) {
    codes.insert(row.code);
    names.insert(row.name);
  }
  // 81 distinct codes between 1 and 81 leave no gap, though rows are not in code order.
  EXPECT_EQ(codes.size(), 81u);
  EXPECT_EQ(*codes.begin(), 1);
  EXPECT_EQ(*codes.rbegin(), 81);
  EXPECT_EQ(names.size(), 81u);
  EXPECT_STREQ(kBuiltinTable[0].name, "AND");
  EXPECT_EQ(kBuiltinTable[0].code, 53);
  EXPECT_STREQ(kBuiltinTable[80].name, "-");
  EXPECT_EQ(kBuiltinTable[80].code, 70);
}

TEST_F(BuiltinTest, EveryLoweredNameIsBuiltIn) {
  for (const BuiltinRow& row : kBuiltinTable) {
    EXPECT_EQ(is_builtin(lowered(row.name).c_str()), 1) << row.name;
    std::string name(row.name);
    // A name without letters, such as "-", equals its lowered form, so it has no upper-case
    // spelling to refuse.
    if (lowered(row.name) != name) {
      EXPECT_EQ(is_builtin(row.name), 0) << row.name;
    }
  }
}

TEST_F(BuiltinTest, NamesPrefixesAndCase) {
  for (const char* name : {"assert", "str-explode", "mv-append", "print_region", "&&", "!="})
    EXPECT_EQ(is_builtin(name), 1) << name;
  for (const char* name : {"Assert", "ASSERT", "ass", "asserts", "axnd", "<==", "", "a", "str"})
    EXPECT_EQ(is_builtin(name), 0) << name;
  // "<" is a whole name and also the start of "<=", so both must be found.
  EXPECT_EQ(is_builtin("<"), 1);
  EXPECT_EQ(is_builtin("<="), 1);
  EXPECT_EQ(is_builtin("not"), 1);
  EXPECT_EQ(is_builtin("nth"), 1);
  EXPECT_EQ(is_builtin("n"), 0);
  EXPECT_EQ(is_builtin("string_assert"), 1);
  EXPECT_EQ(is_builtin("str_assert"), 1);
  EXPECT_EQ(is_builtin("string"), 0);
  // Where char is signed this byte is negative; it must still count as an unknown letter.
  EXPECT_EQ(is_builtin("\xff"), 0);
  EXPECT_EQ(is_builtin(nullptr), 0);
}

TEST_F(BuiltinTest, LetterNodesAreCountedAsNewLetter) {
  // A threadsafe death test runs this test alone in a fresh process, where
  // the first is_builtin builds the tree.
  EXPECT_EXIT(
      {
        nolt_test::use_stderr_output();
        settings.memory_trace = 1;
        int64_t blocks = mem_blocks();
        is_builtin("and");
        int64_t built = mem_blocks() - blocks;
        settings.memory_trace = 0;
        is_builtin("or");
        emit_text(format_text("\nnodes %ld, again %ld\n", static_cast<long>(built),
                              static_cast<long>(mem_blocks() - blocks - built)));
        fatal_exit();
      },
      ::testing::ExitedWithCode(1),
      "ALLOC by: new_letter \\([0-9]+\\).*nodes [1-9][0-9]*, again 0");
}

// The refusing allocator must be in place before the first lookup, because a tree already built
// would request no node.
TEST_F(BuiltinTest, RefusedLetterEndsWithOutOfMemory) {
  EXPECT_EXIT(
      {
        nolt_test::use_stderr_output();
        set_system_allocator([](size_t) -> void* { return nullptr; });
        is_builtin("and");
      },
      ::testing::ExitedWithCode(1), "ERROR.*Out of memory\\.");
}

}  // namespace
