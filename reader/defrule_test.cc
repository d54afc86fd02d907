#include "reader/defrule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "driver/output.h"
#include "driver/output_capture.h"
#include "nolt.h"
#include "reader/actions.h"
#include "reader/deffacts.h"
#include "reader/input.h"
#include "reader/scanner.h"

namespace {

// Reads rule-file text the way the run driver does, with the output
// captured and the definition checks off.
class RuleReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    run.batch_mode = 0;
    set_output_sink(&sink_);
    set_default_settings();
    settings.verify_with_defrelations = 0;
    reset_knowledge_base();
    reset_scanner();
  }
  void TearDown() override {
    reset_knowledge_base();
    reset_scanner();
    set_output_sink(nullptr);
  }

  // Returns the result of the last construct reader.
  int read(const std::string& text) {
    InputStream input(text.data(), text.size());
    run.current_input = &input;
    run.current_file_name = "test.qrl";
    int result = 0;
    for (int kind = next_token(&input); kind != TK_END_OF_FILE;
         kind = next_token(&input)) {
      if (kind != TK_LPAREN) continue;
      next_token(&input);
      if (std::strcmp(current_token.text, "defrule") == 0)
        result = parse_defrule();
      else if (std::strcmp(current_token.text, "deffacts") == 0)
        result = parse_deffacts();
    }
    run.current_input = nullptr;
    return result;
  }

  // Seconds taken to read text.
  double timed_read(const std::string& text) {
    auto start = std::chrono::steady_clock::now();
    read(text);
    std::chrono::duration<double> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count();
  }

  // Reading four times the input may take about four times as long; a
  // scan per entry would take sixteen. Reads small and then large and
  // expects under eight times the time. One pair of timings on a busy
  // machine can be far off, so a pair over the bound is taken again, up to
  // three times: a cost that grows faster than the input is over it every
  // time. Leaves the knowledge base of the large read.
  void expect_linear_read(const char* what, const std::string& small, const std::string& large) {
    double small_time = 0, large_time = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
      SetUp();
      small_time = timed_read(small);
      SetUp();
      large_time = timed_read(large);
      if (large_time < 8 * small_time + 0.05) break;
    }
    std::printf("50,000 %s: %.3fs, 200,000 %s: %.3fs\n", what, small_time, what, large_time);
    EXPECT_LT(large_time, 8 * small_time + 0.05);
  }

  static std::string repeat(const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * times);
    for (int i = 0; i < times; ++i) out += text;
    return out;
  }

  int occurrences(const std::string& needle) const {
    int count = 0;
    for (size_t at = sink_.text.find(needle); at != std::string::npos;
         at = sink_.text.find(needle, at + 1))
      ++count;
    return count;
  }

  nolt_test::RunStateGuard saved_;  // restores settings and run after TearDown
  nolt_test::CaptureSink sink_;
};

TEST_F(RuleReaderTest, SalienceTruncatesAndWrapsToSixteenBits) {
  struct {
    const char* value;
    int16_t salience;
  } cases[] = {
      {"-10.7", -10}, {"10.7", 10}, {"32767", 32767}, {"32768", -32768},
      {"40000", -25536}, {"65536", 0}, {"-32769", 32767},
      {"1e10", -1},  // held to the 32-bit range first
      {"1e300", -1}, {"-1e300", 0},
  };
  for (const auto& c : cases) {
    SetUp();
    read(std::string("(defrule r (declare (salience ") + c.value + ")) => )");
    rule* r = knowledge_base.rule_tree.find("r");
    ASSERT_NE(r, nullptr) << c.value;
    EXPECT_EQ(r->salience_set, 1) << c.value;
    EXPECT_EQ(r->salience, c.salience) << c.value;
  }
}

TEST_F(RuleReaderTest, DeeplyNestedAndIsBoundedAndTheNextRuleIsRead) {
  const int depth = 100000;
  std::string text = "(defrule deep " + repeat("(and ", depth) + "(a)" +
                     repeat(")", depth) + " => )\n(defrule after (b) => )";
  EXPECT_EQ(read(text), 0);
  EXPECT_EQ(occurrences("nested too deeply"), 1);
  EXPECT_EQ(run.error_count, 1);
  rule* after = knowledge_base.rule_tree.find("after");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->pattern_count, 1);
}

TEST_F(RuleReaderTest, DeeplyNestedIfIsBoundedAndTheNextRuleIsRead) {
  const int depth = 100000;
  std::string text = "(defrule deep (a) => " + repeat("(if (c) then ", depth) +
                     "(assert (x))" + repeat(")", depth) +
                     ")\n(defrule after (b) => (assert (y)))";
  EXPECT_EQ(read(text), 0);
  EXPECT_EQ(occurrences("nested too deeply"), 1);
  rule* deep = knowledge_base.rule_tree.find("deep");
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->if_count, kMaxBlockDepth);
  rule* after = knowledge_base.rule_tree.find("after");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->assert_count, 1);
}

TEST_F(RuleReaderTest, DeeplyNestedCallsAreBoundedAndTheNextRuleIsRead) {
  const int depth = 100000;
  std::string text = "(defrule deep (a) => " + repeat("(f ", depth) +
                     repeat(")", depth) + ")\n" +
                     "(defrule lhs (test " + repeat("(g ", depth) +
                     repeat(")", depth) + ") => )\n" +
                     "(deffacts facts (a =" + repeat("(h ", depth) +
                     repeat(")", depth) + "))\n" +
                     "(defrule after (b) => (assert (y)))";
  EXPECT_EQ(read(text), 0);
  EXPECT_GE(occurrences("nested too deeply"), 1);
  EXPECT_NE(knowledge_base.rule_tree.find("lhs"), nullptr);
  rule* after = knowledge_base.rule_tree.find("after");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->assert_count, 1);
}

TEST_F(RuleReaderTest, ArgumentValuesOfManyCallsStayLinear) {
  // Many arguments per call, and many calls of one function: each literal
  // lands under its own position once.
  std::string call = "(fn" + repeat(" v", 2000) + ")";
  read("(defrule r (a) => " + repeat(call, 50) + ")");
  ex* fn = knowledge_base.external_tree.find("fn");
  ASSERT_NE(fn, nullptr);
  int positions = 0;
  for (fld* f = fn->arg_values; f != nullptr; f = f->next) {
    ++positions;
    ASSERT_NE(f->values, nullptr);
    EXPECT_EQ(f->values->count, 50);
  }
  EXPECT_EQ(positions, 2000);
  EXPECT_EQ(fn->arg_values->position, 2000);  // newest first
}

std::string sorted_rules(int count) {
  std::string text;
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "rule%07d", i);
    text += "(defrule ";
    text += name;
    text += " (a) => (assert (b)))\n";
  }
  return text;
}

std::string distinct_facts(int count) {
  std::string text = "(deffacts many";
  for (int i = 0; i < count; ++i) text += " (a " + std::to_string(i) + ")";
  return text + ")";
}

TEST_F(RuleReaderTest, BenchmarkSortedRuleNamesScaleLinearly) {
  expect_linear_read("rules", sorted_rules(50000), sorted_rules(200000));
  EXPECT_NE(knowledge_base.rule_tree.find("rule0199999"), nullptr);
}

TEST_F(RuleReaderTest, BenchmarkDistinctFactValuesScaleLinearly) {
  expect_linear_read("facts", distinct_facts(50000), distinct_facts(200000));
  ASSERT_NE(knowledge_base.deffacts_list, nullptr);
  EXPECT_EQ(knowledge_base.deffacts_list->fact_count, 200000);
}

TEST(BlockStackTest, TracksIfElseAndWhile) {
  reset_blocks();
  open_block(BLOCK_WHILE);  // 1
  EXPECT_TRUE(in_while());
  EXPECT_FALSE(in_if_branch());
  open_block(BLOCK_IF);  // 2
  EXPECT_TRUE(in_if_branch());
  open_block(BLOCK_IF);  // 3
  EXPECT_EQ(block_depth(BLOCK_IF), 2);
  close_block();
  open_block(BLOCK_ELSE);  // else of 2
  EXPECT_FALSE(in_if_branch());
  BlockPosition inner = innermost_block();
  EXPECT_EQ(inner.id, 2);
  EXPECT_EQ(inner.kind, BLOCK_ELSE);
  EXPECT_EQ(inner.else_start, 4);
  EXPECT_TRUE(block_is_enclosing(2));  // the if under its else
  EXPECT_TRUE(block_is_enclosing(1));
  EXPECT_FALSE(block_is_enclosing(3));
  close_block();  // the else and its if
  inner = innermost_block();
  EXPECT_EQ(inner.id, 1);
  EXPECT_EQ(inner.kind, BLOCK_WHILE);
  reset_blocks();
  inner = innermost_block();
  EXPECT_EQ(inner.id, 0);
  EXPECT_FALSE(in_while());
  close_block();  // harmless on an empty stack
  open_block(BLOCK_IF);
  EXPECT_EQ(innermost_block().id, 1);  // numbering starts again
  reset_blocks();
}

// A pattern longer than the symbols the pattern reader keeps for its
// replays: every variable of it is still one variable, in the pattern of
// each relation alternative.
TEST_F(RuleReaderTest, LongPatternsKeepTheirVariables) {
  std::string fields, uses;
  for (int i = 1; i <= 90; ++i) {
    fields += " ?v" + std::to_string(i);
    if (i % 3 != 0) uses += " ?v" + std::to_string(i);
  }
  read("(defrule long (a|b" + fields + ") => (printout t" + uses + "))");
  int unused = 0;
  for (int i = 1; i <= 90; ++i) {
    int n = occurrences("Variable <v" + std::to_string(i) + "> bound, but not used.");
    EXPECT_EQ(n, i % 3 == 0 ? 1 : 0) << i;
    unused += n;
  }
  EXPECT_EQ(unused, 30);
  EXPECT_EQ(occurrences("used before being bound"), 0);
}

}  // namespace
