/*
 * Checks the comparison on real files, in a new scratch directory for each fixture test. One test
 * takes the inode route with existing files, another the path route with names not yet made, and a
 * third covers relative names. Empty and null names need no directory.
 */
#include "driver/same_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver/scratch_dir.h"

namespace {

class SameFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.dir().empty());
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
    touch(dir_ + "/rules.qrl");
    touch(dir_ + "/other.qrl");
  }
  static void touch(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  nolt_test::ScratchDir scratch_;
  // Members are initialised in declaration order, so scratch_ must stay above dir_, which copies
  // its path.
  const std::string dir_ = scratch_.dir();
};

TEST_F(SameFileTest, DifferentSpellingsOfOneFile) {
  std::string rules = dir_ + "/rules.qrl";
  EXPECT_TRUE(same_file(rules.c_str(), (dir_ + "/sub/../rules.qrl").c_str()));
  EXPECT_TRUE(same_file(rules.c_str(), (dir_ + "//./rules.qrl").c_str()));
  // A hard link resolves to a path of its own, so only the inode comparison can match it.
  ASSERT_EQ(link(rules.c_str(), (dir_ + "/hard.qrl").c_str()), 0);
  EXPECT_TRUE(same_file(rules.c_str(), (dir_ + "/hard.qrl").c_str()));
  EXPECT_FALSE(same_file(rules.c_str(), (dir_ + "/other.qrl").c_str()));
}

TEST_F(SameFileTest, FilesNotYetMadeCompareByResolvedDirectory) {
  EXPECT_TRUE(same_file((dir_ + "/new.out").c_str(), (dir_ + "/sub/../new.out").c_str()));
  EXPECT_FALSE(same_file((dir_ + "/new.out").c_str(), (dir_ + "/sub/new.out").c_str()));
  EXPECT_EQ(resolved_path((dir_ + "/sub/../new.out").c_str()),
            resolved_path((dir_ + "/new.out").c_str()));
}

TEST_F(SameFileTest, RelativeNamesResolveFromTheWorkingDirectory) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // Results are kept and checked after the return, as the working directory belongs to the whole
  // process.
  bool same = same_file("rules.qrl", (dir_ + "/rules.qrl").c_str());
  bool same_new = same_file("./made.out", "made.out");
  ASSERT_EQ(chdir(here), 0);
  EXPECT_TRUE(same);
  EXPECT_TRUE(same_new);
}

TEST(SameFileEmptyTest, EmptyOrMissingNamesNeverMatch) {
  EXPECT_FALSE(same_file("", ""));
  EXPECT_FALSE(same_file(nullptr, "x"));
  EXPECT_FALSE(same_file("x", nullptr));
}

}  // namespace
