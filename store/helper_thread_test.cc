#include "store/helper_thread.h"

#include <sched.h>

#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

namespace {

bool same_set(const cpu_set_t& a, const cpu_set_t& b) { return CPU_EQUAL(&a, &b) != 0; }

cpu_set_t allowed_now() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  return set;
}

// Restores the test thread's processors when a test ends.
class HelperThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = allowed_now();
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &original_)) cpus_.push_back(cpu);
    // Where the thread may not choose its processors, there is nothing
    // to test.
    if (cpus_.empty() || sched_setaffinity(0, sizeof original_, &original_) != 0)
      GTEST_SKIP() << "processors cannot be chosen here";
  }
  void TearDown() override { sched_setaffinity(0, sizeof original_, &original_); }

  static cpu_set_t set_of(std::initializer_list<int> cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    return set;
  }

  cpu_set_t original_;
  std::vector<int> cpus_;
};

TEST_F(HelperThreadTest, MovesOffItsProcessorAndKeepsEveryProcessorAllowed) {
  if (cpus_.size() < 2) GTEST_SKIP() << "one processor allowed";
  int a = cpus_[0], b = cpus_[1];
  cpu_set_t both = set_of({a, b});
  // Put the thread on a, then allow b again; the scheduler may still move
  // it between the calls, so a few tries are allowed.
  int moved = -1;
  for (int attempt = 0; attempt < 100 && moved < 0; ++attempt) {
    cpu_set_t only_a = set_of({a});
    ASSERT_EQ(sched_setaffinity(0, sizeof only_a, &only_a), 0);
    ASSERT_EQ(current_cpu(), a);
    ASSERT_EQ(sched_setaffinity(0, sizeof both, &both), 0);
    moved = move_off_cpu(a);
    EXPECT_TRUE(same_set(allowed_now(), both));
  }
  EXPECT_EQ(moved, b);
}

TEST_F(HelperThreadTest, StaysWhereItIsWhenItCannotOrNeedNotMove) {
  int a = cpus_.at(0);
  // Alone on a: there is nowhere else to go.
  cpu_set_t only_a = set_of({a});
  ASSERT_EQ(sched_setaffinity(0, sizeof only_a, &only_a), 0);
  EXPECT_EQ(move_off_cpu(a), -1);
  EXPECT_TRUE(same_set(allowed_now(), only_a));
  EXPECT_EQ(current_cpu(), a);
  // Not on the processor named, or no processor at all.
  if (cpus_.size() >= 2) {
    EXPECT_EQ(move_off_cpu(cpus_[1]), -1);
  }
  for (int cpu : {-1, CPU_SETSIZE, CPU_SETSIZE + 7}) {
    EXPECT_EQ(move_off_cpu(cpu), -1) << cpu;
  }
  EXPECT_TRUE(same_set(allowed_now(), only_a));
  EXPECT_EQ(current_cpu(), a);
}

}  // namespace
