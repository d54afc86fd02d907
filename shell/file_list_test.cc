/*
 * Checks the list edits by their results and by the table they leave, written out as one string.
 * One helper builds a list by appending names; another turns it into text in which a leftover name
 * past the count shows as a hole, so one comparison covers order, count and cleared slots. The
 * cases take in both ends and the middle, indexes outside the list and the limits on length and
 * count.
 */
#include "shell/file_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

FileTable make_list(std::initializer_list<const char*> names) {
  FileTable list;
  for (const char* name : names) EXPECT_TRUE(file_list_add(list, name));
  return list;
}

// Each name is followed by a blank, so the names a and b give "a b " and an empty list gives an
// empty string.
std::string order(const FileTable& list) {
  std::string text;
  for (int i = 0; i < list.count; ++i) text += std::string(list.names[i]) + " ";
  // Entries past the count stay empty.
  for (int i = list.count; i < kMaxFiles; ++i)
    if (list.names[i][0] != '\0') text += "[hole]";
  return text;
}

TEST(FileListTest, MovesKeepTheOtherNamesInOrder) {
  struct Case {
    bool (*move)(FileTable&, int);
    int index;
    const char* expected;
  } cases[] = {
      {file_list_move_to_top, 2, "3 1 2 4 5 "},
      {file_list_move_to_bottom, 2, "1 2 4 5 3 "},
      {file_list_move_to_top, 0, "1 2 3 4 5 "},
      {file_list_move_to_bottom, 4, "1 2 3 4 5 "},
      {file_list_move_to_top, 4, "5 1 2 3 4 "},
      {file_list_move_to_bottom, 0, "2 3 4 5 1 "},
      {file_list_remove, 2, "1 2 4 5 "},
      {file_list_remove, 4, "1 2 3 4 "},
      {file_list_remove, 0, "2 3 4 5 "},
  };
  for (const Case& c : cases) {
    FileTable list = make_list({"1", "2", "3", "4", "5"});
    EXPECT_TRUE(c.move(list, c.index));
    EXPECT_EQ(order(list), c.expected) << "index " << c.index;
  }
}

TEST(FileListTest, RejectsRowsWithoutAName) {
  // The three functions share one signature, so one loop can check them; index 2 is the first past
  // a list of two names.
  for (auto move : {file_list_move_to_top, file_list_move_to_bottom, file_list_remove}) {
    FileTable list = make_list({"a", "b"});
    EXPECT_FALSE(move(list, 2));
    EXPECT_FALSE(move(list, -1));
    EXPECT_EQ(order(list), "a b ");
    FileTable empty;
    EXPECT_FALSE(move(empty, 0));
  }
}

TEST(FileListTest, RemovingTheOnlyNameEmptiesTheList) {
  FileTable list = make_list({"only"});
  EXPECT_TRUE(file_list_remove(list, 0));
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(order(list), "");
  EXPECT_FALSE(file_list_remove(list, 0));
}

TEST(FileListTest, NamesAndCountAreBounded) {
  FileTable list;
  std::string longest(kMaxFileNameLength, 'n');
  EXPECT_TRUE(file_list_add(list, longest));
  EXPECT_EQ(std::string(list.names[0]), longest);
  EXPECT_FALSE(file_list_add(list, longest + "x"));
  EXPECT_FALSE(file_list_add(list, ""));
  // Starts at 1 because the longest name already fills slot 0.
  for (int i = 1; i < kMaxFiles; ++i) EXPECT_TRUE(file_list_add(list, "f"));
  EXPECT_EQ(list.count, kMaxFiles);
  EXPECT_FALSE(file_list_add(list, "eleventh"));
  EXPECT_EQ(list.count, kMaxFiles);
}

TEST(FileListTest, ReusedSlotHoldsNoTailOfAnOldName) {
  FileTable list = make_list({"a-long-name", "b"});
  ASSERT_TRUE(file_list_remove(list, 1));
  ASSERT_TRUE(file_list_add(list, "c"));
  EXPECT_EQ(order(list), "a-long-name c ");
  // Shifts c into slot 0, so d goes into slot 1, which held c until now.
  ASSERT_TRUE(file_list_remove(list, 0));
  ASSERT_TRUE(file_list_add(list, "d"));
  EXPECT_EQ(std::string(list.names[1]), "d");
}

}  // namespace
