#include "store/alloc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store/small_heap.h"
#include "store/store_test_support.h"

namespace {

using store_test::alloc_line;
using store_test::free_line;

const char kDeallocating[] = "\n*** DEALLOCATING MEMORY ***\n";
const char kDeallocated[] = "\n*** MEMORY  DEALLOCATED ***\n";

// A stand-in "system" that refuses a set number of requests, then serves.
int refusals_left = 0;
int requests_seen = 0;
void* refusing(size_t size) {
  ++requests_seen;
  if (refusals_left > 0) {
    --refusals_left;
    return nullptr;
  }
  return std::malloc(size);
}
void* refuse_all(size_t) { return nullptr; }

// Hands out a small real block whatever the size asked for, so the
// counters can be driven past 2^31 without touching that much memory.
void* tiny(size_t) { return std::malloc(16); }

class AllocTest : public store_test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    release_pools(0);  // start with empty pools
    sink.text.clear();
  }
  void TearDown() override {
    set_system_allocator(nullptr);
    StoreTest::TearDown();
  }
};

TEST_F(AllocTest, CountsBlocksAndBytes) {
  int64_t current = mem_current();
  int64_t blocks = mem_blocks();
  void* a = counted_alloc(100, "test");
  void* b = counted_alloc(28, "test");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(mem_current(), current + 128);
  EXPECT_EQ(mem_blocks(), blocks + 2);
  EXPECT_GE(mem_highest(), mem_current());
  counted_free(a, 100);
  EXPECT_EQ(mem_current(), current + 28);
  EXPECT_EQ(mem_blocks(), blocks + 1);
  counted_free(b, 28);
  EXPECT_EQ(mem_current(), current);
  EXPECT_EQ(mem_blocks(), blocks);
  EXPECT_EQ(sink.text, "");  // no trace without memory_trace
}

TEST_F(AllocTest, HighestNeverDecreases) {
  void* a = counted_alloc(5000, "test");
  int64_t highest = mem_highest();
  EXPECT_GE(highest, mem_current());
  counted_free(a, 5000);
  EXPECT_EQ(mem_highest(), highest);
  void* b = counted_alloc(10, "test");
  EXPECT_EQ(mem_highest(), highest);
  counted_free(b, 10);
}

TEST_F(AllocTest, TraceLines) {
  settings.memory_trace = 1;
  void* block = counted_alloc(24, "alloc_rule");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(sink.text, alloc_line(block, "alloc_rule", 24));
  sink.text.clear();
  counted_free(block, 24);
  EXPECT_EQ(sink.text, free_line(block, 24));
  // The exact shape, for one address.
  EXPECT_EQ(alloc_line(reinterpret_cast<void*>(4096), "gm2", 7), "\nMEM 4096 ALLOC by: gm2 (7)");
  EXPECT_EQ(free_line(reinterpret_cast<void*>(4096), 7), "\nMEM 4096 FREE (7)");
}

TEST_F(AllocTest, SmallRequestsTakeFourByteBlocks) {
  int64_t current = mem_current();
  settings.memory_trace = 1;
  void* block = gm2(1);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(sink.text, alloc_line(block, "gm2", 4));
  EXPECT_EQ(mem_current(), current + 4);
  // A pooled block holds a pointer-size link : the sanitizer
  // build would report a write past a 4-byte block.
  EXPECT_EQ(pooled_free(block, 3), 1);
  EXPECT_EQ(pooled_count(4), 1);
  EXPECT_EQ(mem_current(), current + 4);  // pooled blocks still count
  sink.text.clear();
  void* again = gm2(2);
  EXPECT_EQ(again, block);
  EXPECT_EQ(sink.text, "");  // from the pool, nothing asked of the system
  EXPECT_EQ(pooled_count(4), 0);
  std::memset(again, 0x5a, 4);
  EXPECT_EQ(pooled_free(again, 4), 1);
}

TEST_F(AllocTest, LargeRequestsNeverTouchThePools) {
  int64_t current = mem_current();
  void* block = gm2(300);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mem_current(), current + 300);
  EXPECT_EQ(pooled_free(block, 300), 0);
  EXPECT_EQ(mem_current(), current);
  EXPECT_EQ(pooled_count(300), 0);
  EXPECT_EQ(take_pooled(300), nullptr);
  // 299 is the largest pooled size.
  void* small = gm2(299);
  EXPECT_EQ(pooled_free(small, 299), 1);
  EXPECT_EQ(pooled_count(299), 1);
  EXPECT_EQ(take_pooled(299), small);
  EXPECT_EQ(pooled_free(small, 299), 1);
}

TEST_F(AllocTest, PoolsReuseByExactSize) {
  void* a = gm2(40);
  void* b = gm2(40);
  EXPECT_EQ(pooled_free(a, 40), 1);
  EXPECT_EQ(pooled_free(b, 40), 1);
  EXPECT_EQ(pooled_count(40), 2);
  EXPECT_EQ(take_pooled(41), nullptr);
  EXPECT_EQ(gm2(40), b);  // the front of the pool: last freed
  EXPECT_EQ(gm2(40), a);
  EXPECT_EQ(pooled_count(40), 0);
  counted_free(a, 40);
  counted_free(b, 40);
}

TEST_F(AllocTest, ReleaseAllEmptiesEveryPool) {
  std::vector<std::pair<void*, size_t>> blocks;
  for (size_t size : {4, 5, 8, 17, 100, 100, 250, 299}) blocks.push_back({gm2(size), size});
  int64_t pooled_bytes = 0;
  for (auto [block, size] : blocks) {
    pooled_free(block, size);
    pooled_bytes += static_cast<int64_t>(size);
  }
  int64_t current = mem_current();
  int64_t count = mem_blocks();
  sink.text.clear();
  release_pools(0);
  EXPECT_EQ(sink.text, std::string(kDeallocating) + kDeallocated);
  EXPECT_EQ(mem_current(), current - pooled_bytes);
  EXPECT_EQ(mem_blocks(), count - 8);
  for (size_t size = 4; size < kPoolCount; ++size) EXPECT_EQ(pooled_count(size), 0);
}

TEST_F(AllocTest, ReleaseLargestFirstWithTrace) {
  void* small = gm2(10);
  void* large = gm2(200);
  pooled_free(small, 10);
  pooled_free(large, 200);
  settings.memory_trace = 1;
  release_pools(-5);  // 0 or less: everything
  EXPECT_EQ(sink.text, std::string(kDeallocating) + free_line(large, 200) + free_line(small, 10) +
                           kDeallocated);
}

TEST_F(AllocTest, PartialReleaseFinishesThePoolItWorksOn) {
  std::vector<void*> hundreds;
  for (int i = 0; i < 20; ++i) hundreds.push_back(gm2(100));
  void* fifty = gm2(50);
  for (void* block : hundreds) pooled_free(block, 100);
  pooled_free(fifty, 50);
  int64_t current = mem_current();
  sink.text.clear();
  release_pools(1024);
  EXPECT_EQ(sink.text, std::string(kDeallocating) + kDeallocated);
  EXPECT_EQ(pooled_count(100), 0);
  EXPECT_EQ(pooled_count(50), 1);
  EXPECT_EQ(mem_current(), current - 2000);
  release_pools(0);
}

TEST_F(AllocTest, RefusalReleasesPoolsWithTargetThenRetries) {
  // 2 blocks of 299 (598 bytes) and 3 of 250: a target of 1024 stops after
  // the 250 pool (598 + 750 > 1024) and keeps the 10-byte block.
  std::vector<std::pair<void*, size_t>> blocks;
  for (size_t size : {299, 299, 250, 250, 250, 10}) blocks.push_back({gm2(size), size});
  for (auto [block, size] : blocks) pooled_free(block, size);
  sink.text.clear();
  refusals_left = 1;
  requests_seen = 0;
  set_system_allocator(&refusing);
  void* block = counted_alloc(100, "test");  // target max(500, 1024)
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(requests_seen, 2);
  EXPECT_EQ(sink.text, std::string(kDeallocating) + kDeallocated);
  EXPECT_EQ(pooled_count(299), 0);
  EXPECT_EQ(pooled_count(250), 0);
  EXPECT_EQ(pooled_count(10), 1);
  counted_free(block, 100);

  // Target 5 x size when that is larger than 1024: 5 x 250 = 1250.
  blocks.clear();
  for (size_t size : {299, 299, 299, 299, 299, 10}) blocks.push_back({gm2(size), size});
  for (auto [b, size] : blocks) pooled_free(b, size);
  refusals_left = 1;
  block = counted_alloc(250, "test");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(pooled_count(299), 0);  // 1495 > 1250 after the 299 pool
  EXPECT_EQ(pooled_count(10), 1);   // the 10-byte block was reused and kept
  counted_free(block, 250);
  release_pools(0);
}

TEST_F(AllocTest, SecondRefusalReleasesEverything) {
  void* a = gm2(10);
  pooled_free(a, 10);
  sink.text.clear();
  refusals_left = 2;
  requests_seen = 0;
  set_system_allocator(&refusing);
  void* block = counted_alloc(2000, "test");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(requests_seen, 3);
  EXPECT_EQ(sink.text, std::string(kDeallocating) + kDeallocated + kDeallocating + kDeallocated);
  EXPECT_EQ(pooled_count(10), 0);
  counted_free(block, 2000);
}

TEST_F(AllocTest, ThirdRefusalReturnsNone) {
  int64_t current = mem_current();
  int64_t count = mem_blocks();
  settings.memory_trace = 1;
  set_system_allocator(&refuse_all);
  EXPECT_EQ(counted_alloc(64, "test"), nullptr);
  EXPECT_EQ(gm2(64), nullptr);
  EXPECT_EQ(mem_current(), current);
  EXPECT_EQ(mem_blocks(), count);
  // No ALLOC line for a refused block, only the release banners.
  EXPECT_EQ(sink.text.find("ALLOC by"), std::string::npos);
}

// Tables come zeroed, small and large, also where the same memory was
// just used and given back; with a stand-in system every table comes from
// it, and free_table gives it back there.
TEST_F(AllocTest, TablesAreZeroedFromEitherSource) {
  const size_t sizes[] = {1, 4096, size_t{1} << 20, size_t{2} << 20, (size_t{2} << 20) + 1,
                          size_t{8} << 20};
  for (int stand_in = 0; stand_in < 2; ++stand_in) {
    requests_seen = 0;
    refusals_left = 0;
    if (stand_in != 0) set_system_allocator(&refusing);
    for (int again = 0; again < 2; ++again) {
      for (size_t size : sizes) {
        auto* table = static_cast<unsigned char*>(zeroed_table(size));
        ASSERT_NE(table, nullptr) << size;
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(table[i], 0) << size << " at " << i;
        std::memset(table, 0x5a, size);
        free_table(table, size);
      }
    }
    EXPECT_EQ(requests_seen, stand_in != 0 ? 12 : 0);
    set_system_allocator(nullptr);
  }
  free_table(nullptr, 100);
}

TEST_F(AllocTest, RefusedTablesReleasePoolsFirst) {
  void* a = gm2(10);
  pooled_free(a, 10);
  sink.text.clear();
  set_system_allocator(&refuse_all);
  EXPECT_EQ(zeroed_table(size_t{4} << 20), nullptr);
  EXPECT_EQ(pooled_count(10), 0);
  EXPECT_EQ(sink.text, std::string(kDeallocating) + kDeallocated + kDeallocating + kDeallocated);
}

TEST_F(AllocTest, MustAllocEndsWithOutOfMemory) {
  EXPECT_EXIT(
      {
        nolt_test::use_stderr_output();
        set_system_allocator(&refuse_all);
        must_alloc(32, "alloc_rule");
      },
      ::testing::ExitedWithCode(1), "ERROR.*Out of memory\\.");
}

TEST_F(AllocTest, MustAllocServes) {
  void* block = must_alloc(12, "test");
  ASSERT_NE(block, nullptr);
  counted_free(block, 12);
}

// A stand-in "system" that serves every request.
void* serving(size_t size) { return std::malloc(size); }

// One step of a run through the allocator: allocate a block of a size (the
// block gets the step's number), or free the block a step allocated, under
// the trace setting and "system" given (nullptr: malloc).
struct Step {
  bool alloc;
  size_t size_or_step;
  bool trace;
  SystemAllocator system;
};

// Runs the steps against a model of the counters and the trace, frees what
// is left, and returns every difference found (empty when there is none).
std::string run_steps(const std::vector<Step>& steps, std::string& text) {
  struct Held {
    void* block = nullptr;
    size_t size = 0;
  };
  std::vector<Held> held(steps.size());
  std::string errors;
  int64_t current = mem_current();
  int64_t highest = mem_highest();
  int64_t blocks = mem_blocks();
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const std::string at = "step " + std::to_string(i) + ": ";
    set_system_allocator(step.system);
    settings.memory_trace = step.trace ? 1 : 0;
    text.clear();
    std::string expected;
    if (step.alloc) {
      size_t size = step.size_or_step;
      void* block = counted_alloc(size, "step");
      if (block == nullptr) return errors + at + "refused\n";
      std::memset(block, 0x5a, size);
      for (const Held& other : held)
        if (other.block == block) errors += at + "a block in use handed out again\n";
      // A small block from malloc's system is the heap's, never one that a
      // stand-in served and that went back to the system.
      if (!kUnderAddressSanitizer && step.system == nullptr && size <= kSmallBlockLargest &&
          !is_small_block(block))
        errors += at + "a small block not from the heap\n";
      held[i] = {block, size};
      current += static_cast<int64_t>(size);
      blocks += 1;
      if (step.trace) expected = alloc_line(block, "step", size);
    } else {
      Held& h = held[step.size_or_step];
      counted_free(h.block, h.size);
      if (step.trace) expected = free_line(h.block, h.size);
      current -= static_cast<int64_t>(h.size);
      blocks -= 1;
      h.block = nullptr;
    }
    if (current > highest) highest = current;
    if (text != expected) errors += at + "trace differs\n";
    if (mem_current() != current) errors += at + "current differs\n";
    if (mem_highest() != highest) errors += at + "highest differs\n";
    if (mem_blocks() != blocks) errors += at + "blocks differs\n";
  }
  settings.memory_trace = 0;
  set_system_allocator(nullptr);
  for (const Held& h : held)
    if (h.block != nullptr) counted_free(h.block, h.size);
  return errors;
}

TEST_F(AllocTest, CountersAndTraceOnEveryPath) {
  // Small blocks without trace take the inline path, the others the full
  // one; once a stand-in served a block, releases ask the heap whose block
  // it is.
  const std::vector<Step> steps = {
      {true, 24, false, nullptr},                      // 0
      {true, kSmallBlockLargest, false, nullptr},      // 1: the largest heap block
      {true, kSmallBlockLargest + 1, false, nullptr},  // 2: from the system
      {true, 0, false, nullptr},                       // 3: the smallest step
      {false, 1, false, nullptr},                      // the use was highest just before
      {true, 100, true, nullptr},                      // 5: traced
      {false, 0, true, nullptr},                       // a traced release
      {true, kSmallBlockLargest, false, nullptr},      // 7: the block released at 4
      {false, 2, false, nullptr},                      // a system block
      {false, 7, false, nullptr},
      {true, 40, false, &serving},                     // 10: the stand-in's
      {true, 40, false, nullptr},                      // 11: the heap's again
      {false, 10, false, nullptr},                     // back to the system
      {true, 40, false, nullptr},                      // 13: not block 10
      {false, 5, false, nullptr},
      {false, 11, true, nullptr},
      {true, 600, false, &serving},                    // 16
      {false, 16, false, nullptr},
  };
  // First in a fresh process, where no stand-in was installed before and
  // the use is at its highest, then in this one, where earlier tests may
  // have installed one.
  EXPECT_EXIT(
      {
        std::string errors = run_steps(steps, sink.text);
        std::fputs(errors.c_str(), stderr);
        std::_Exit(errors.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(run_steps(steps, sink.text), "");
}

TEST_F(AllocTest, CountersAreWide) {
  set_system_allocator(&tiny);
  int64_t current = mem_current();
  const size_t huge = size_t{3} << 30;  // 3 GiB, more than 2^31
  void* a = counted_alloc(huge, "wide");
  void* b = counted_alloc(huge, "wide");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(mem_current(), current + 2 * static_cast<int64_t>(huge));
  EXPECT_GE(mem_highest(), current + 2 * static_cast<int64_t>(huge));
  settings.memory_trace = 1;
  counted_free(a, huge);
  EXPECT_EQ(sink.text, free_line(a, huge));
  EXPECT_NE(sink.text.find("(3221225472)"), std::string::npos);
  counted_free(b, huge);
  EXPECT_EQ(mem_current(), current);
}

}  // namespace
