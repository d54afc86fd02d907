// Shared by the store's unit tests: captures what NOLT shows, so tests can
// compare the text byte for byte, and sets up the run state they need.
#ifndef NOLT_STORE_STORE_TEST_SUPPORT_H_
#define NOLT_STORE_STORE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/output.h"
#include "driver/output_capture.h"
#include "nolt.h"

namespace store_test {

// A fixture whose output goes to sink; memory tracing off, warnings shown.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    settings.memory_trace = 0;
    settings.style_warnings = 1;
    settings.verbose = 0;
    run.batch_mode = 0;
    run.current_file_name = nullptr;
    run.current_construct_name = nullptr;
    clear_banner_file();
    set_output_sink(&sink);
  }
  void TearDown() override { set_output_sink(nullptr); }

  nolt_test::RunStateGuard saved_;  // restores settings and run after TearDown
  nolt_test::CaptureSink sink;
};

// The -z trace lines as counted_alloc and counted_free print them.
inline std::string alloc_line(const void* block, const char* label, size_t size) {
  return format_text("\nMEM %ld ALLOC by: %s (%ld)",
                     static_cast<long>(reinterpret_cast<intptr_t>(block)), label,
                     static_cast<long>(size));
}
inline std::string free_line(const void* block, size_t size) {
  return format_text("\nMEM %ld FREE (%ld)", static_cast<long>(reinterpret_cast<intptr_t>(block)),
                     static_cast<long>(size));
}

}  // namespace store_test

#endif  // NOLT_STORE_STORE_TEST_SUPPORT_H_
