// Shared by the trace tests: a fixture that captures everything NOLT shows
// in order (diagnostics as the output window gets them: header, then body),
// reads relation definitions from text and writes trace files to read.
#ifndef NOLT_TRACE_TRACE_TEST_SUPPORT_H_
#define NOLT_TRACE_TRACE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "driver/output.h"
#include "driver/output_capture.h"
#include "nolt.h"
#include "reader/input.h"
#include "reader/scanner.h"
#include "store/records.h"
#include "store/symbol.h"
#include "trace/trace_reader.h"
#include "verify/defrelation.h"

namespace trace_test {

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set_default_settings();
    release_knowledge_base();
    reset_symbol_table();
    reset_scanner();
    reset_readers();
    set_template_mode(0);
    run = RunState();
    run.batch_mode = 0;
    run.current_file_name = "rules.qrl";
    clear_banner_file();
    set_output_sink(&sink);
  }

  void TearDown() override {
    end_trace_reading();
    set_output_sink(nullptr);
    release_knowledge_base();
    reset_scanner();
    run.current_input = nullptr;
    if (!path_.empty()) std::remove(path_.c_str());
  }

  // Reads definitions such as "(defrelation a (field 2 (type WORD)))".
  void define(const std::string& text) {
    source_ = text;
    input_ = std::make_unique<InputStream>(source_.data(), source_.size());
    run.current_input = input_.get();
    while (next_token(run.current_input) != TK_END_OF_FILE) {
      if (current_token.kind != TK_LPAREN) continue;
      next_token(run.current_input);
      parse_defrelation();
    }
    run.current_input = nullptr;
    sink.text.clear();
  }

  // Writes bytes to a fresh file and returns its name.
  const char* write_file(std::string_view bytes) {
    path_ = ::testing::TempDir() + "nolt_trace_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".trace";
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path_.c_str();
  }

  // Reads bytes as a trace file; returns what was shown.
  std::string read_trace(std::string_view bytes) {
    sink.text.clear();
    read_trace_file(write_file(bytes));
    return sink.text;
  }

  a_rel* relation(const char* name) {
    return find_a_rel(knowledge_base.trace_relations, name);
  }

  nolt_test::CaptureSink sink;

 private:
  std::string source_;
  std::unique_ptr<InputStream> input_;
  std::string path_;
};

}  // namespace trace_test

#endif  // NOLT_TRACE_TRACE_TEST_SUPPORT_H_
