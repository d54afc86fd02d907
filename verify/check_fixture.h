// A test fixture for the definition readers and checks: reads rule text
// through the scanner and keeps every diagnostic shown, as "E text" for an
// ERROR and "W text" for a Warning.
#ifndef NOLT_VERIFY_CHECK_FIXTURE_H_
#define NOLT_VERIFY_CHECK_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "driver/output.h"
#include "driver/output_capture.h"
#include "nolt.h"
#include "reader/input.h"
#include "reader/scanner.h"
#include "store/records.h"
#include "store/symbol.h"
#include "verify/defrelation.h"

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    release_knowledge_base();
    reset_symbol_table();
    reset_scanner();
    reset_readers();
    set_template_mode(0);
    run = RunState();
    run.batch_mode = 0;
    run.current_file_name = "rules.qrl";
    set_output_sink(&log_);
  }

  void TearDown() override {
    set_output_sink(nullptr);
    release_knowledge_base();
    reset_scanner();
    run.current_input = nullptr;
  }

  // Makes text the input that the readers read from.
  void feed(const std::string& text) {
    source_ = text;
    input_ = std::make_unique<InputStream>(source_.data(), source_.size());
    run.current_input = input_.get();
  }

  // Reads a defrelation whose "(" and keyword are already read.
  int16_t defrelation(const std::string& rest) {
    feed(rest);
    return parse_defrelation();
  }

  // The text of the token after the reader stopped.
  std::string next_text() {
    next_token(run.current_input);
    return current_token.text;
  }

  def_rel* relation(const char* name) {
    return find_def_rel(knowledge_base.relation_definitions, name);
  }

  def_fld* field_of(const char* name, int32_t position) {
    def_rel* r = relation(name);
    return r == nullptr ? nullptr : find_def_fld(position, r->fields);
  }

  // Marks a relation as used by a rule.
  void use_relation(const char* name) {
    rel* r = alloc_rel();
    r->name = add_symbol(name)->text;
    knowledge_base.relation_tree.insert(r);
  }

  std::vector<std::string> take_messages() {
    std::vector<std::string> m;
    m.swap(log_.log);
    return m;
  }

  nolt_test::CaptureSink log_;  // log_.plain: the text that is not a diagnostic
  std::string source_;
  std::unique_ptr<InputStream> input_;
};

// The words of a word list, in list order.
inline std::vector<std::string> words_of(const wl* list) {
  std::vector<std::string> out;
  for (; list != nullptr; list = list->next) out.push_back(list->value);
  return out;
}

inline std::vector<float> numbers_of(const nl* list) {
  std::vector<float> out;
  for (; list != nullptr; list = list->next) out.push_back(list->value);
  return out;
}

#endif  // NOLT_VERIFY_CHECK_FIXTURE_H_
