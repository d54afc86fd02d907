#include "reader/scanner.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "driver/output.h"
#include "driver/output_capture.h"
#include "nolt.h"
#include "reader/input.h"
#include "store/records.h"
#include "store/symbol.h"

using namespace std::string_literals;

namespace {

const std::string kTooLong = "Maximum token length of 512 exceeded\n";
const std::string kEofInString = "End of file encountered while reading string\n";
const std::string kSign = "Extraneous sign found in number\n";
const std::string kPoint = "Extraneous decimal point found in number\n";
const std::string kInvalid = "Invalid character found in number\n";

struct Tok {
  int kind;
  std::string text;
  float number = 0;
  int line = 1;
};

bool operator==(const Tok& a, const Tok& b) {
  // Exact float comparison, with NaN never expected.
  return a.kind == b.kind && a.text == b.text && a.number == b.number &&
         std::signbit(a.number) == std::signbit(b.number) && a.line == b.line;
}

std::ostream& operator<<(std::ostream& out, const Tok& t) {
  return out << "{" << token_kind_name(t.kind) << "(" << t.kind << ") \"" << t.text
             << "\" " << t.number << " line " << t.line << "}";
}

struct Case {
  std::string input;
  std::vector<Tok> tokens;
  std::vector<std::string> messages;
};

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_symbol_table();
    reset_scanner();
    run = RunState();
    run.line_number = 1;  // as at the start of every rule file
    run.batch_mode = 0;
    run.current_file_name = "scanner-test";
    run.current_construct_name = "none";
    set_output_sink(&sink_);
  }
  void TearDown() override {
    set_output_sink(nullptr);
    reset_scanner();
  }

  // Scans text to END OF FILE; the END OF FILE token is not listed. Fails
  // when the scan needs more tokens than the text has bytes.
  std::vector<Tok> scan_all(std::string_view text) {
    InputStream input(text.data(), text.size());
    return scan_stream(&input, text.size());
  }

  // With read_ahead_ set, the stream is split into tokens on a second
  // thread.
  std::vector<Tok> scan_stream(InputStream* input, size_t bytes) {
    set_read_ahead_bytes(read_ahead_ ? 0 : kReadAheadBytes);
    start_stream(input, bytes);
    std::vector<Tok> tokens;
    for (size_t n = 0; n <= bytes + 1; ++n) {
      int kind = next_token(input);
      EXPECT_EQ(kind, current_token.kind);
      if (kind == TK_END_OF_FILE) {
        EXPECT_STREQ(current_token.text, "stop");
        end_stream(input);
        set_read_ahead_bytes(kReadAheadBytes);
        return tokens;
      }
      tokens.push_back({kind, current_token.text, current_token.number, run.line_number});
    }
    ADD_FAILURE() << "no END OF FILE after " << bytes + 2 << " tokens";
    end_stream(input);
    set_read_ahead_bytes(kReadAheadBytes);
    return tokens;
  }

  // Each input scanned from line 1 gives exactly its tokens and messages,
  // read token by token and read ahead.
  void check(const std::vector<Case>& cases) {
    for (bool ahead : {false, true}) {
      read_ahead_ = ahead;
      for (const Case& c : cases) {
        SCOPED_TRACE("input: " + c.input + (ahead ? " (read ahead)" : ""));
        sink_.messages.clear();
        run.line_number = 1;
        run.error_count = 0;
        EXPECT_EQ(scan_all(c.input), c.tokens);
        EXPECT_EQ(sink_.messages, c.messages);
        EXPECT_EQ(run.error_count, static_cast<int32_t>(c.messages.size()));
      }
    }
    read_ahead_ = false;
  }

  bool read_ahead_ = false;

  nolt_test::CaptureSink sink_;
};

}  // namespace

TEST_F(ScannerTest, PunctuationAndConnectives) {
  check({
      {"(defrule r1", {{TK_LPAREN, "("}, {TK_WORD, "defrule"}, {TK_WORD, "r1"}}, {}},
      {"()~", {{TK_LPAREN, "("}, {TK_RPAREN, ")"}, {TK_TILDE, "~"}}, {}},
      {"&& || & |", {{TK_WORD, "&&"}, {TK_WORD, "||"}, {TK_AMP, "&"}, {TK_BAR, "|"}}, {}},
      {"&x|y", {{TK_AMP, "&"}, {TK_WORD, "x"}, {TK_BAR, "|"}, {TK_WORD, "y"}}, {}},
      {"&&&", {{TK_WORD, "&&"}, {TK_AMP, "&"}}, {}},
      {"=> =x == =", {{TK_ARROW, "=>"}, {TK_WORD, "=x"}, {TK_WORD, "=="}, {TK_WORD, "="}}, {}},
      {"<- <x <= <", {{TK_BIND_ARROW, "<-"}, {TK_WORD, "<x"}, {TK_WORD, "<="}, {TK_WORD, "<"}}, {}},
      {"a<b", {{TK_WORD, "a"}, {TK_WORD, "<b"}}, {}},
      {">= != a?b rule-1 */:", {{TK_WORD, ">="}, {TK_WORD, "!="}, {TK_WORD, "a?b"},
                                 {TK_WORD, "rule-1"}, {TK_WORD, "*/:"}}, {}},
      {"a\"b\"", {{TK_WORD, "a"}, {TK_STRING, "\"b\""}}, {}},
      {"x~y", {{TK_WORD, "x"}, {TK_TILDE, "~"}, {TK_WORD, "y"}}, {}},
  });
}

TEST_F(ScannerTest, VariablesAndWildcards) {
  check({
      {"?x", {{TK_SINGLE_VAR, "x"}}, {}},
      {"? x", {{TK_WILDCARD, "?"}, {TK_WORD, "x"}}, {}},
      {"?1", {{TK_WILDCARD, "?"}, {TK_NUMBER, "1", 1}}, {}},
      {"?(", {{TK_WILDCARD, "?"}, {TK_LPAREN, "("}}, {}},
      {"?", {{TK_WILDCARD, "?"}}, {}},
      {"?Ab1-c?)", {{TK_SINGLE_VAR, "Ab1-c?"}, {TK_RPAREN, ")"}}, {}},
      {"$? ", {{TK_MULTI_WILDCARD, "$?"}}, {}},
      {"$?", {{TK_MULTI_WILDCARD, "$?"}}, {}},
      {"$?rest", {{TK_MULTI_VAR, "rest"}}, {}},
      {"$?1", {{TK_MULTI_WILDCARD, "$?"}, {TK_NUMBER, "1", 1}}, {}},
      {"$x $ $$", {{TK_WORD, "$x"}, {TK_WORD, "$"}, {TK_WORD, "$$"}}, {}},
  });
}

TEST_F(ScannerTest, Numbers) {
  const float inf = std::numeric_limits<float>::infinity();
  check({
      {"-5 +5", {{TK_NUMBER, "-5", -5}, {TK_NUMBER, "5", 5}}, {}},
      {"-x - +x +", {{TK_WORD, "-x"}, {TK_WORD, "-"}, {TK_WORD, "+x"}, {TK_WORD, "+"}}, {}},
      {"--5", {{TK_WORD, "--5"}}, {}},
      {"-.5 .5 +.25", {{TK_NUMBER, "-.5", -0.5f}, {TK_NUMBER, ".5", 0.5f},
                       {TK_NUMBER, ".25", 0.25f}}, {}},
      {"1e5 1E-5 2.5e+3", {{TK_NUMBER, "1e5", 1e5f}, {TK_NUMBER, "1E-5", 1e-5f},
                           {TK_NUMBER, "2.5e+3", 2500}}, {}},
      {"0.1 007", {{TK_NUMBER, "0.1", 0.1f}, {TK_NUMBER, "007", 7}}, {}},
      // Conversion stops at the first character it cannot use.
      {"1e . 1e+ -.", {{TK_NUMBER, "1e", 1}, {TK_NUMBER, ".", 0}, {TK_NUMBER, "1e+", 1},
                       {TK_NUMBER, "-.", 0}}, {}},
      {"12)", {{TK_NUMBER, "12", 12}, {TK_RPAREN, ")"}}, {}},
      {"12(3&4|5;c", {{TK_NUMBER, "12", 12}, {TK_LPAREN, "("}, {TK_NUMBER, "3", 3},
                     {TK_AMP, "&"}, {TK_NUMBER, "4", 4}, {TK_BAR, "|"},
                     {TK_NUMBER, "5", 5}}, {}},
      // Beyond the float range: infinities and zeros, keeping the sign.
      {"1e39 -1e39 1e-50 -1e-50",
       {{TK_NUMBER, "1e39", inf}, {TK_NUMBER, "-1e39", -inf}, {TK_NUMBER, "1e-50", 0},
        {TK_NUMBER, "-1e-50", -0.0f}}, {}},
      {"3.4028234e38 1e99999999999 0.0000000000000000000000000000000000000000000000001",
       {{TK_NUMBER, "3.4028234e38", 3.4028234e38f}, {TK_NUMBER, "1e99999999999", inf},
        {TK_NUMBER, "0.0000000000000000000000000000000000000000000000001", 0}}, {}},
      {"1000000000000000000000000000000000000000e-10",
       {{TK_NUMBER, "1000000000000000000000000000000000000000e-10", 1e29f}}, {}},
      {"100000000000000000000000000000000000000000000000000e-100",
       {{TK_NUMBER, "100000000000000000000000000000000000000000000000000e-100", 0}}, {}},
  });
}

TEST_F(ScannerTest, BrokenNumbersConsumeTheFollowingWord) {
  check({
      {"1.2.3 x", {{TK_ERROR, "1.2.3"}, {TK_WORD, "x"}}, {kPoint}},
      {"1e5e", {{TK_ERROR, "1e5e"}}, {kInvalid}},
      {"1-2", {{TK_ERROR, "1-2"}}, {kSign}},
      {"12~", {{TK_ERROR, "12~"}}, {kInvalid}},
      {"1e2.5", {{TK_ERROR, "1e2.5"}}, {kPoint}},
      {"1e.", {{TK_ERROR, "1e."}}, {kPoint}},
      {"1ee", {{TK_ERROR, "1ee"}}, {kInvalid}},
      {"1e+5+", {{TK_ERROR, "1e+5+"}}, {kSign}},
      {"-5x)", {{TK_ERROR, "-5x"}, {TK_RPAREN, ")"}}, {kInvalid}},
      // Word characters that end no number still end the word that follows.
      {"12abc<d", {{TK_ERROR, "12abc"}, {TK_WORD, "<d"}}, {kInvalid}},
      {"12<3", {{TK_ERROR, "12<3"}}, {kInvalid}},
      {"1x~~", {{TK_ERROR, "1x"}, {TK_TILDE, "~"}, {TK_TILDE, "~"}}, {kInvalid}},
  });
}

TEST_F(ScannerTest, StringsAndBackslashes) {
  check({
      {"\"a b\"", {{TK_STRING, "\"a b\""}}, {}},
      {"\"\"", {{TK_STRING, "\"\""}}, {}},
      {"\"a\\\"b\" x", {{TK_STRING, "\"a\\\"b\""}, {TK_WORD, "x"}}, {}},
      // An escaped backslash does not escape the quote after it.
      {"\"C:\\\\\" x", {{TK_STRING, "\"C:\\\\\""}, {TK_WORD, "x"}}, {}},
      {"\"\\\\\\\"\" x", {{TK_STRING, "\"\\\\\\\"\""}, {TK_WORD, "x"}}, {}},
      {"\"a\\nb\"", {{TK_STRING, "\"a\\nb\""}}, {}},
      {"\"(;)\" y", {{TK_STRING, "\"(;)\""}, {TK_WORD, "y"}}, {}},
      {"\"a\nb\" c", {{TK_STRING, "\"a\nb\"", 0, 2}, {TK_WORD, "c", 0, 2}}, {}},
      {"\"a\\\nb\" c", {{TK_STRING, "\"a\\\nb\"", 0, 2}, {TK_WORD, "c", 0, 2}}, {}},
      {"\"abc", {{TK_ERROR, "\"abc"}}, {kEofInString}},
      {"\"abc\\", {{TK_ERROR, "\"abc\\"}}, {kEofInString}},
      {"\"a\\\"", {{TK_ERROR, "\"a\\\""}}, {kEofInString}},
  });
}

TEST_F(ScannerTest, BlanksCommentsAndLines) {
  check({
      {"a ; comment", {{TK_WORD, "a"}}, {}},
      {";only", {}, {}},
      {"a\n;c\nb", {{TK_WORD, "a"}, {TK_WORD, "b", 0, 3}}, {}},
      {"x;c\ry", {{TK_WORD, "x"}, {TK_WORD, "y"}}, {}},
      {"x;c\r\ny", {{TK_WORD, "x"}, {TK_WORD, "y", 0, 2}}, {}},
      {"\t\f\r a\r\r b\n\nc", {{TK_WORD, "a"}, {TK_WORD, "b"}, {TK_WORD, "c", 0, 3}}, {}},
      {"a;(b\n)", {{TK_WORD, "a"}, {TK_RPAREN, ")", 0, 2}}, {}},
      // A line feed that ends a word is counted when it is passed over.
      {"a\nb", {{TK_WORD, "a", 0, 1}, {TK_WORD, "b", 0, 2}}, {}},
  });
}

TEST_F(ScannerTest, StrayBytesArePassedOver) {
  check({
      {std::string("a\x01" "b", 3), {{TK_WORD, "a"}, {TK_WORD, "b"}}, {}},
      {"\0(\0"s, {{TK_LPAREN, "("}}, {}},
      {"\x7f\x80\xff" "x\xc3\xa9y", {{TK_WORD, "x"}, {TK_WORD, "y"}}, {}},
      {"\v-\x1b", {{TK_WORD, "-"}}, {}},
      {"\"\x01\xff\"", {{TK_STRING, "\"\x01\xff\""}}, {}},
      {"; \x80\x00 comment\nz"s, {{TK_WORD, "z", 0, 2}}, {}},
  });
}

TEST_F(ScannerTest, OverlongTokensAreCutAndTheRestDropped) {
  const std::string a510(510, 'a'), a511(511, 'a'), a600(600, 'a');
  const std::string d511(511, '7'), d600(600, '7');
  check({
      {a511 + " b", {{TK_WORD, a511}, {TK_WORD, "b"}}, {}},
      {a511 + "a b", {{TK_ERROR, a511}, {TK_WORD, "b"}}, {kTooLong}},
      {a600 + "(b", {{TK_ERROR, a511}, {TK_LPAREN, "("}, {TK_WORD, "b"}}, {kTooLong}},
      {"-" + a600, {{TK_ERROR, "-" + a510}}, {kTooLong}},
      {"?" + a600 + " ?x", {{TK_ERROR, a511}, {TK_SINGLE_VAR, "x"}}, {kTooLong}},
      {"$?" + a600, {{TK_ERROR, a511}}, {kTooLong}},
      {d511 + ")", {{TK_NUMBER, d511, std::numeric_limits<float>::infinity()},
                    {TK_RPAREN, ")"}}, {}},
      {d600 + ")", {{TK_ERROR, d511}, {TK_RPAREN, ")"}}, {kTooLong}},
      // A number's tail runs to the number's end, past characters that end words.
      {d600 + "<x\"y) z", {{TK_ERROR, d511}, {TK_RPAREN, ")"}, {TK_WORD, "z"}}, {kTooLong}},
      // The tail after a broken number is cut quietly: one message per token.
      {"1x" + a600 + " b", {{TK_ERROR, "1x" + std::string(509, 'a')}, {TK_WORD, "b"}},
       {kInvalid}},
  });
}

TEST_F(ScannerTest, OverlongStringsSkipToTheirClosingQuote) {
  const std::string s509(509, 's'), s510(510, 's'), s600(600, 's');
  const std::string cut = "\"" + s510;
  check({
      {"\"" + s510 + "\" x", {{TK_STRING, "\"" + s510 + "\""}, {TK_WORD, "x"}}, {}},
      // A backslash pair and the closing quote may go past the limit.
      {"\"" + s509 + "\\\"\" x", {{TK_STRING, "\"" + s509 + "\\\"\""}, {TK_WORD, "x"}}, {}},
      {"\"" + s509 + "\\\\\" x", {{TK_STRING, "\"" + s509 + "\\\\\""}, {TK_WORD, "x"}}, {}},
      {"\"" + s510 + "s\" x", {{TK_ERROR, cut}, {TK_WORD, "x"}}, {kTooLong}},
      {"\"" + s600 + "\\\" (a\nb) \\\\\" x",
       {{TK_ERROR, cut, 0, 2}, {TK_WORD, "x", 0, 2}}, {kTooLong}},
      {"\"" + s600 + "\n\n", {{TK_ERROR, cut, 0, 3}}, {kTooLong}},
      {"\"" + s600 + "\\", {{TK_ERROR, cut}}, {kTooLong}},
      // A backslash pair that reaches past the limit leaves no room for
      // more characters.
      {"\"" + s509 + "\\\\abc\" x", {{TK_ERROR, "\"" + s509 + "\\\\"}, {TK_WORD, "x"}},
       {kTooLong}},
      {"\"" + s509 + "\\\"" + s600 + "\" x",
       {{TK_ERROR, "\"" + s509 + "\\\""}, {TK_WORD, "x"}}, {kTooLong}},
  });
}

TEST_F(ScannerTest, InternsTextsAndLeavesFixedTextsWithoutSymbol) {
  std::string_view text = "abc ( \"abc\" abc 12 ?abc && abc";
  InputStream input(text.data(), text.size());
  ASSERT_EQ(next_token(&input), TK_WORD);
  symbol* abc = current_token.sym;
  ASSERT_NE(abc, nullptr);
  EXPECT_EQ(current_token.text, abc->text);
  EXPECT_EQ(next_token(&input), TK_LPAREN);
  EXPECT_EQ(current_token.sym, nullptr);
  EXPECT_EQ(next_token(&input), TK_STRING);
  EXPECT_NE(current_token.sym, abc);
  EXPECT_EQ(next_token(&input), TK_WORD);
  EXPECT_EQ(current_token.sym, abc);
  EXPECT_EQ(next_token(&input), TK_NUMBER);
  EXPECT_NE(current_token.sym, nullptr);
  EXPECT_EQ(current_token.text, current_token.sym->text);
  EXPECT_EQ(next_token(&input), TK_SINGLE_VAR);
  EXPECT_EQ(current_token.sym, abc);
  EXPECT_EQ(next_token(&input), TK_WORD);
  EXPECT_STREQ(current_token.text, "&&");
  EXPECT_EQ(current_token.sym, nullptr);
  EXPECT_EQ(next_token(&input), TK_WORD);
  EXPECT_EQ(current_token.number, 0);
}

TEST_F(ScannerTest, EndOfFileRepeatsAndUnknownBeforeAnyToken) {
  EXPECT_STREQ(current_token.text, "unknown");
  EXPECT_EQ(current_token.sym, nullptr);
  InputStream input("\"open", 5);
  EXPECT_EQ(next_token(&input), TK_ERROR);
  EXPECT_EQ(sink_.messages, std::vector<std::string>{kEofInString});
  ASSERT_EQ(sink_.headers.size(), 1u);
  EXPECT_EQ(sink_.headers[0].rfind("\nERROR", 0), 0u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(next_token(&input), TK_END_OF_FILE);
    EXPECT_STREQ(current_token.text, "stop");
    EXPECT_EQ(current_token.sym, nullptr);
  }
  EXPECT_EQ(run.error_count, 1);
}

TEST_F(ScannerTest, ErrorsAreShownWithTheLineOfTheFault) {
  InputStream input("a\n\n1.2.3", 8);
  next_token(&input);
  EXPECT_EQ(next_token(&input), TK_ERROR);
  ASSERT_EQ(sink_.headers.size(), 1u);
  EXPECT_EQ(sink_.headers[0], "\nERROR   (    3) in: ");
}

TEST_F(ScannerTest, PushBackSlotComesFirstAndKeepsTheSymbol) {
  InputStream input("alpha beta", 10);
  ASSERT_EQ(next_token(&input), TK_WORD);
  symbol* alpha = current_token.sym;
  push_back_token(current_token.kind, current_token.text, current_token.number);
  EXPECT_EQ(next_token(&input), TK_WORD);
  EXPECT_STREQ(current_token.text, "alpha");
  EXPECT_EQ(current_token.sym, alpha);
  // A second push overwrites the first; the slot empties when read.
  push_back_token(TK_NUMBER, "7", 7.0);
  push_back_token(TK_RPAREN, ")", 0);
  EXPECT_EQ(next_token(&input), TK_RPAREN);
  EXPECT_STREQ(current_token.text, ")");
  EXPECT_EQ(next_token(&input), TK_WORD);
  EXPECT_STREQ(current_token.text, "beta");
  // Numbers beyond a float's range become infinities.
  push_back_token(TK_NUMBER, "x", 1e300);
  next_token(&input);
  EXPECT_EQ(current_token.number, std::numeric_limits<float>::infinity());
  push_back_token(TK_NUMBER, "x", -2.5);
  next_token(&input);
  EXPECT_EQ(current_token.number, -2.5f);
}

TEST_F(ScannerTest, PendingTokensComeBeforeTheStreamInOrder) {
  InputStream input("(a ?v 3) tail", 13);
  run.current_input = &input;
  token* first = read_token_record(&input);
  EXPECT_EQ(first->kind, TK_LPAREN);
  token* word = read_token_record(&input);
  EXPECT_EQ(word->kind, TK_WORD);
  EXPECT_STREQ(word->text, "a");
  EXPECT_EQ(word->display_text, word->text);
  EXPECT_EQ(word->symbol, current_token.sym);
  token* var = read_token_record(&input);
  EXPECT_EQ(var->kind, TK_SINGLE_VAR);
  token* num = read_token_record(&input);
  EXPECT_EQ(num->kind, TK_NUMBER);
  EXPECT_EQ(num->number, 3);

  append_pending_token(var);
  append_pending_token(num);
  // An installed list goes ahead of the entries still pending.
  token_node* list = alloc_token_node();
  list->token = word;
  list->next = nullptr;
  set_pending_tokens(list);
  append_pending_token(first);
  push_back_token(TK_TILDE, "~", 0);

  std::vector<Tok> expected = {{TK_TILDE, "~"}, {TK_WORD, "a"}, {TK_SINGLE_VAR, "v"},
                               {TK_NUMBER, "3", 3}, {TK_LPAREN, "("}, {TK_RPAREN, ")"},
                               {TK_WORD, "tail"}};
  EXPECT_EQ(scan_stream(&input, 20), expected);
}

TEST_F(ScannerTest, ResetForgetsSlotAndPendingList) {
  InputStream input("x", 1);
  append_pending_token(read_token_record(&input));
  push_back_token(TK_LPAREN, "(", 0);
  reset_scanner();
  EXPECT_STREQ(current_token.text, "unknown");
  EXPECT_EQ(current_token.kind, 0);
  EXPECT_EQ(next_token(&input), TK_END_OF_FILE);
  // The pending list works again after the reset.
  token* t = alloc_token();
  t->kind = TK_WORD;
  t->text = "again";
  append_pending_token(t);
  EXPECT_EQ(next_token(&input), TK_WORD);
  EXPECT_STREQ(current_token.text, "again");
  EXPECT_EQ(next_token(&input), TK_END_OF_FILE);
}

TEST_F(ScannerTest, SkipToClosingParenCountsNestingAndStopsAtEnd) {
  const std::string text = "a (b \")\" c) ; )\n d) e";
  InputStream input(text.data(), text.size());
  run.current_input = &input;
  skip_to_closing_paren();
  EXPECT_EQ(next_token(&input), TK_WORD);
  EXPECT_STREQ(current_token.text, "e");
  EXPECT_EQ(run.line_number, 2);

  InputStream open("(a (b", 5);
  run.current_input = &open;
  skip_to_closing_paren();
  EXPECT_EQ(current_token.kind, TK_END_OF_FILE);

  // A group closed by a pending token ends the skip there.
  InputStream rest("after", 5);
  run.current_input = &rest;
  token* close = alloc_token();
  close->kind = TK_RPAREN;
  close->text = ") ";
  append_pending_token(close);
  skip_to_closing_paren();
  EXPECT_EQ(next_token(&rest), TK_WORD);
  EXPECT_STREQ(current_token.text, "after");
}

TEST_F(ScannerTest, KindNames) {
  const std::vector<std::pair<int, const char*>> names = {
      {TK_TILDE, "~"}, {TK_BAR, "|"}, {TK_COAMP, "COAMP"}, {TK_MULTI_WILDCARD, "$?"},
      {TK_SINGLE_VAR, "?<var>"}, {TK_MULTI_VAR, "$?<var>"},
      {TK_FUNCTION_CALL, "FUNCTION CALL"}, {TK_END_OF_FILE, "END OF FILE"},
      {TK_WORD, "WORD"}, {TK_NUMBER, "NUMBER"}, {TK_STRING, "STRING"},
      {11, "Unknown Token Type"}, {13, "Unknown Token Type"}, {0, "Unknown Token Type"},
      {25, "Unknown Token Type"}, {TK_ERROR, "Unknown Token Type"}};
  for (const auto& [kind, name] : names) EXPECT_STREQ(token_kind_name(kind), name) << kind;
}

TEST_F(ScannerTest, EveryByteInOrderAndReversed) {
  std::string up, down;
  for (int b = 0; b < 256; ++b) up.push_back(static_cast<char>(b));
  down.assign(up.rbegin(), up.rend());

  // Controls are passed over, "!" is a word, and the string opened by the
  // quote holds every byte after it, the backslash pair included.
  std::string rest = "\"" + up.substr(35);
  EXPECT_EQ(scan_all(up), (std::vector<Tok>{{TK_WORD, "!", 0, 2}, {TK_ERROR, rest, 0, 2}}));
  EXPECT_EQ(sink_.messages, std::vector<std::string>{kEofInString});

  // From the top: bytes above "~" are passed over; the long word runs from
  // "{" down to "="; ";" starts a comment that the carriage return ends.
  sink_.messages.clear();
  run.line_number = 1;
  std::string word;
  for (int b = '{'; b >= '='; --b) word.push_back(static_cast<char>(b));
  EXPECT_EQ(scan_all(down), (std::vector<Tok>{{TK_TILDE, "~"}, {TK_WORD, "}"},
                                              {TK_BAR, "|"}, {TK_WORD, word},
                                              {TK_WORD, "<"}}));
  EXPECT_TRUE(sink_.messages.empty());
  EXPECT_EQ(run.line_number, 2);
}

TEST_F(ScannerTest, EveryByteAfterEveryTokenStartEndsInEndOfFile) {
  const std::string starts = "-+$?1.\"=<&|\\a;e~(";
  const std::string thirds = std::string(" a?\".\n-e\0\xff(\\", 12);
  std::string text(3, ' ');
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      text[0] = static_cast<char>(first);
      text[1] = static_cast<char>(second);
      bool interesting = starts.find(static_cast<char>(first)) != std::string::npos;
      for (char third : interesting ? thirds : std::string(" ")) {
        text[2] = third;
        run.line_number = 1;
        InputStream input(text.data(), text.size());
        int n = 0;
        while (next_token(&input) != TK_END_OF_FILE && n < 5) {
          ASSERT_NE(current_token.text, nullptr);
          ++n;
        }
        ASSERT_LE(n, 3) << first << " " << second << " " << int(third);
        ASSERT_EQ(current_token.kind, TK_END_OF_FILE);
      }
    }
    sink_.messages.clear();
    sink_.headers.clear();
  }
}

TEST_F(ScannerTest, FileStreamAcrossBufferBoundaries) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // A word across the first 64 KiB refill, a string across the second.
  std::string text(65530, ' ');
  text += "abcdefghij";
  text += std::string(131070 - text.size(), '\n');
  text += "\"a\nb\\\"c\" (";
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  InputStream input(file);
  std::vector<Tok> tokens = scan_stream(&input, text.size());
  std::fclose(file);
  EXPECT_EQ(tokens, (std::vector<Tok>{{TK_WORD, "abcdefghij"},
                                      {TK_STRING, "\"a\nb\\\"c\"", 0, 65532},
                                      {TK_LPAREN, "(", 0, 65532}}));
}

TEST_F(ScannerTest, InputCountsTheBytesGotAcrossRefills) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string text(200000, 'x');
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  InputStream input(file);
  EXPECT_EQ(input.consumed(), 0u);
  for (size_t got = 1; got <= text.size(); ++got) {
    input.get();
    if (got % 65536 < 2 || got == text.size()) {
      EXPECT_EQ(input.consumed(), got);
    }
  }
  EXPECT_EQ(input.get(), InputStream::kEnd);
  EXPECT_EQ(input.consumed(), text.size());
  std::fclose(file);

  InputStream held("abc", 3);
  EXPECT_EQ(held.consumed(), 0u);
  held.skip_to(held.unread_end());
  EXPECT_EQ(held.consumed(), 3u);
}

// Read from a file, the input reaches the scanner in 64 KiB blocks. Every
// token must come out as from one block, wherever a block ends inside it:
// each text is placed so that the first block ends before each of its bytes
// in turn (and after the last), and the two scans are compared token by
// token with their messages and line numbers.
TEST_F(ScannerTest, BlockEndsInsideTokensChangeNothing) {
  constexpr size_t kBlock = 65536;
  const std::string a511(511, 'a'), d511(511, '7'), s510(510, 's');
  const std::vector<std::string> texts = {
      "word ?var $?many ? $? && || & | => <- =x <y ~z (a) b",
      "-12 +3.5 -.5 1e5 1E-5 2.5e+3 007 12(3&4|5 16777217 -0",
      "1x2 3..4 5e+-6 7-8 9e9e9 .",
      "\"a\\\"b\\\\\" \"line\nnext\" z \"\\\n\"",
      "; comment\r x ; c2\n y ;tail",
      "a\x01" "b\x7f" "c\xff d"s + std::string(1, '\0') + "e",
      a511 + " b " + a511 + "a c",
      d511 + ") " + d511 + "9)",
      "\"" + s510 + "\" \"" + s510 + "s\\\" (a\nb) \\\\\" x",
      "\"" + s510.substr(1) + "\\\\" + a511 + "\" \"" + s510.substr(1) + "\\\"s\" y",
      "\"open \\",
      "end",
  };
  for (const std::string& text : texts) {
    std::vector<Tok> expected;
    std::vector<std::string> expected_messages;
    {
      sink_.messages.clear();
      run.line_number = 1;
      const std::string whole = "\n" + text;
      expected = scan_all(whole);
      expected_messages = sink_.messages;
    }
    // Long texts are cut at a sample of places, short ones at every byte.
    std::vector<size_t> cuts;
    for (size_t cut = 0; cut <= text.size(); ++cut)
      if (text.size() < 80 || cut < 12 || cut + 12 > text.size() || cut % 37 == 0 ||
          (cut >= 505 && cut <= 516))
        cuts.push_back(cut);
    for (size_t cut : cuts) {
      SCOPED_TRACE("text " + text.substr(0, 40) + " cut at " + std::to_string(cut));
      // Blanks, then a newline, then the text: the line count is the same
      // as for the text after one newline.
      std::string input(kBlock - cut - 1, ' ');
      input += "\n" + text;
      FILE* file = std::tmpfile();
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), file), input.size());
      std::rewind(file);
      for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "read ahead" : "token by token");
        std::rewind(file);
        sink_.messages.clear();
        run.line_number = 1;
        read_ahead_ = ahead;
        InputStream stream(file);
        std::vector<Tok> tokens = scan_stream(&stream, input.size());
        read_ahead_ = false;
        EXPECT_EQ(tokens, expected);
        EXPECT_EQ(sink_.messages, expected_messages);
      }
      std::fclose(file);
    }
  }
}

// current_token_symbol gives add_symbol of the current text in every case:
// the token's own symbol when it is the symbol of exactly that text, never a
// symbol that the push-back slot or a pending token pairs with another text,
// nor a symbol whose text goes on past a NUL.
TEST_F(ScannerTest, CurrentTokenSymbolIsTheSymbolOfTheText) {
  const std::string text = "alpha \"a\0b\" ( ) ( beta"s;
  InputStream input(text.data(), text.size());
  ASSERT_EQ(next_token(&input), TK_WORD);
  symbol* alpha = current_token.sym;
  EXPECT_EQ(current_token_symbol(), alpha);

  ASSERT_EQ(next_token(&input), TK_STRING);
  ASSERT_EQ(current_token.sym->length, 5u);
  symbol* cut = current_token_symbol();
  EXPECT_NE(cut, current_token.sym);
  EXPECT_STREQ(cut->text, "\"a");
  EXPECT_EQ(cut->length, 2u);

  // Punctuation has no symbol; its text is interned, the same every time.
  ASSERT_EQ(next_token(&input), TK_LPAREN);
  symbol* open = current_token_symbol();
  EXPECT_EQ(open, add_symbol("("));
  ASSERT_EQ(next_token(&input), TK_RPAREN);
  EXPECT_EQ(current_token_symbol(), add_symbol(")"));
  ASSERT_EQ(next_token(&input), TK_LPAREN);
  EXPECT_EQ(current_token_symbol(), open);

  // The slot keeps the symbol of the token in hand but takes another text.
  ASSERT_EQ(next_token(&input), TK_WORD);
  symbol* beta = current_token.sym;
  push_back_token(TK_WORD, alpha->text, 0);
  ASSERT_EQ(next_token(&input), TK_WORD);
  EXPECT_EQ(current_token.sym, beta);
  EXPECT_EQ(current_token_symbol(), alpha);
  push_back_token(TK_WORD, "gamma", 0);
  next_token(&input);
  EXPECT_EQ(current_token_symbol(), add_symbol("gamma"));

  // A pending token whose symbol is not its text's.
  token* odd = alloc_token();
  odd->kind = TK_WORD;
  odd->text = "delta";
  odd->symbol = alpha;
  append_pending_token(odd);
  ASSERT_EQ(next_token(&input), TK_WORD);
  EXPECT_EQ(current_token_symbol(), add_symbol("delta"));

  // After the symbol table and the scanner are reset, fixed texts are
  // interned in the new table.
  reset_symbol_table();
  reset_scanner();
  InputStream again("( (", 3);
  ASSERT_EQ(next_token(&again), TK_LPAREN);
  symbol* fresh = current_token_symbol();
  EXPECT_EQ(fresh, add_symbol("("));
  EXPECT_EQ(symbol_count(), 1u);
  ASSERT_EQ(next_token(&again), TK_LPAREN);
  EXPECT_EQ(current_token_symbol(), fresh);
}

// number_text_value is strtod's value, sign of zero included, for plain
// integers, texts just past its own limit and texts it leaves to strtod.
TEST_F(ScannerTest, NumberTextValueIsStrtodsValue) {
  const std::vector<std::string> texts = {
      "0", "-0", "+0", "7", "+7", "-7", "007", "123456789012345", "-999999999999999",
      "1234567890123456", "9007199254740993", "12345678901234567890123",
      std::string(400, '9'), "1.5", "-2.25", ".5", "1e3", "1E-400", "12a", " 5",
      "", "-", "+", "-+1", "0x1A", "inf", "-0.0", "5.", "1e39",
  };
  for (const std::string& text : texts) {
    double expected = std::strtod(text.c_str(), nullptr);
    double got = number_text_value(text.c_str());
    EXPECT_EQ(got, expected) << text;
    EXPECT_EQ(std::signbit(got), std::signbit(expected)) << text;
  }
}

// The menu shell sets the process locale; a locale whose decimal point is
// a comma must not change the value of a number text. Needs one such locale
// installed (the first found of a few common ones).
TEST_F(ScannerTest, NumberTextValueIgnoresTheProcessLocale) {
  const char* chosen = nullptr;
  std::string compiled;  // a scratch locale directory, removed at the end
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                           "nl_NL.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr &&
        std::strtod("1,5", nullptr) == 1.5) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) {
    // None installed: compile one from the system's locale sources into a
    // scratch directory (the locales package has them).
    char dir[] = "/tmp/nolt-locale.XXXXXX";
    if (mkdtemp(dir) != nullptr) {
      compiled = dir;
      std::string command = std::string("localedef -i de_DE -f UTF-8 ") + dir +
                            "/de_DE.UTF-8 >/dev/null 2>&1";
      if (std::system(command.c_str()) != -1) {
        setenv("LOCPATH", dir, 1);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
            std::strtod("1,5", nullptr) == 1.5)
          chosen = "de_DE.UTF-8 (compiled here)";
      }
    }
  }
  auto restore = [&compiled] {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    if (!compiled.empty() && std::system(("rm -rf " + compiled).c_str()) != 0)
      ADD_FAILURE() << "could not remove " << compiled;
  };
  if (chosen == nullptr) {
    restore();
    GTEST_SKIP() << "no locale with a comma as decimal point";
  }
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1.5", 1.5}, {"-2.25", -2.25}, {".5", 0.5}, {"5.", 5.0}, {"2.5e+3", 2500.0},
      {"1234567890123456.5", 1234567890123456.5}, {"-0.0", -0.0}, {"7", 7.0},
  };
  for (const auto& c : cases) {
    double got = number_text_value(c.text);
    EXPECT_EQ(got, c.value) << c.text << " in " << chosen;
    EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << c.text;
  }
  restore();
}

// Plain integers of up to 18 digits are converted without the decimal
// reader; the float must be the nearest to the decimal value, as for every
// other number, ties to even.
TEST_F(ScannerTest, IntegerValuesRoundAsDecimalConversion) {
  check({
      {"16777217 16777219 -16777219",
       {{TK_NUMBER, "16777217", 16777216.0f},
        {TK_NUMBER, "16777219", 16777220.0f},
        {TK_NUMBER, "-16777219", -16777220.0f}}, {}},
      {"9007199254740993 999999999999999999 -0 0000",
       {{TK_NUMBER, "9007199254740993", 9007199254740992.0f},
        {TK_NUMBER, "999999999999999999", 1e18f},
        {TK_NUMBER, "-0", -0.0f},
        {TK_NUMBER, "0000", 0.0f}}, {}},
      // 19 and more digits, beyond the direct conversion.
      {"9999999999999999999 340282356779733661637539395458142568448",
       {{TK_NUMBER, "9999999999999999999", 1e19f},
        {TK_NUMBER, "340282356779733661637539395458142568448",
         std::numeric_limits<float>::infinity()}}, {}},
      {"340282356779733661637539395458142568447",
       {{TK_NUMBER, "340282356779733661637539395458142568447",
         std::numeric_limits<float>::max()}}, {}},
  });
}

// Read ahead on a second thread, a long stream gives the same tokens,
// symbols, messages and line numbers as read token by token, across the
// many chunks the tokens travel in; the push-back slot still comes first;
// END OF FILE repeats.
TEST_F(ScannerTest, ReadAheadMatchesTokenByToken) {
  std::string text;
  const std::string long_word(600, 'w'), long_string = "\"" + std::string(520, 's') + "\"";
  for (int i = 0; text.size() < 600000; ++i) {
    text += "(defrule r" + std::to_string(i) + " ?x" + std::to_string(i % 7) + " $?y -" +
            std::to_string(i) + ".5 \"str\ning " + std::to_string(i % 3) + "\" ; note\n";
    if (i % 97 == 0) text += long_word + " " + long_string + " 1x2 3..4 \"a\\\"b\"\n";
    if (i % 89 == 0) text += std::string(1, '\0') + "\x01\xff => <- && ~ | &\r\n";
    if (i % 211 == 0) text += std::string(511, 'm') + " " + std::string(511, '9') + ")\n";
    // Texts met again soon travel as a slot of the recent texts: names
    // that share slots, lengths on both sides of the longest slot text, and
    // strings holding a NUL (never kept there), each used twice.
    for (int again = 0; again < 2; ++again) {
      text += " n" + std::to_string((i * 7919) % 5000) + " ?v" + std::to_string(i % 4099);
      text += " " + std::string(24 + i % 5, static_cast<char>('a' + i % 26));
      if (i % 13 == 0) text += " \"x" + std::string(1, '\0') + std::to_string(i % 3) + "\"";
    }
  }
  text += "\"never closed";

  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());

  struct Scan {
    std::vector<Tok> tokens;
    std::vector<std::string> headers, messages;
    int32_t errors = 0;
  };
  auto scan = [&](bool ahead) {
    std::rewind(file);
    sink_.headers.clear();
    sink_.messages.clear();
    run.line_number = 1;
    run.error_count = 0;
    read_ahead_ = ahead;
    InputStream stream(file);
    Scan result;
    result.tokens = scan_stream(&stream, text.size());
    read_ahead_ = false;
    result.headers = sink_.headers;
    result.messages = sink_.messages;
    result.errors = run.error_count;
    return result;
  };
  Scan plain = scan(false);
  Scan ahead = scan(true);
  EXPECT_GT(plain.tokens.size(), 30000u);
  EXPECT_GE(plain.messages.size(), 10u);
  EXPECT_EQ(ahead.tokens, plain.tokens);
  EXPECT_EQ(ahead.headers, plain.headers);
  EXPECT_EQ(ahead.messages, plain.messages);
  EXPECT_EQ(ahead.errors, plain.errors);

  // Interned texts come with their symbol; pushed back and pending tokens
  // come before the stream's next; END OF FILE repeats at the last line.
  std::rewind(file);
  run.line_number = 1;
  set_read_ahead_bytes(0);
  InputStream stream(file);
  start_stream(&stream, text.size());
  ASSERT_EQ(next_token(&stream), TK_LPAREN);
  ASSERT_EQ(next_token(&stream), TK_WORD);
  EXPECT_EQ(current_token.sym, add_symbol("defrule"));
  push_back_token(TK_WORD, current_token.text, 0);
  EXPECT_EQ(next_token(&stream), TK_WORD);
  EXPECT_STREQ(current_token.text, "defrule");
  EXPECT_EQ(next_token(&stream), TK_WORD);
  EXPECT_STREQ(current_token.text, "r0");
  while (next_token(&stream) != TK_END_OF_FILE) {
  }
  int32_t last_line = run.line_number;
  EXPECT_EQ(last_line, plain.tokens.back().line);
  EXPECT_EQ(next_token(&stream), TK_END_OF_FILE);
  EXPECT_EQ(run.line_number, last_line);
  end_stream(&stream);
  set_read_ahead_bytes(kReadAheadBytes);
  std::fclose(file);
}

// A stream left before its end, a reset while reading ahead and a second
// stream after them: each stops the thread cleanly and reads on correctly.
TEST_F(ScannerTest, ReadAheadStopsAtEndStreamAndReset) {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "(a" + std::to_string(i) + ")\n";
  set_read_ahead_bytes(0);
  for (int round = 0; round < 3; ++round) {
    InputStream stream(text.data(), text.size());
    run.line_number = 1;
    start_stream(&stream, text.size());
    for (int n = 0; n < 3 * round + 2; ++n) next_token(&stream);
    if (round == 1) {
      reset_scanner();
    } else {
      end_stream(&stream);
    }
  }
  // After the stops, a fresh stream reads from its start.
  InputStream stream(text.data(), text.size());
  run.line_number = 1;
  start_stream(&stream, text.size());
  EXPECT_EQ(next_token(&stream), TK_LPAREN);
  EXPECT_EQ(next_token(&stream), TK_WORD);
  EXPECT_STREQ(current_token.text, "a0");
  // Another stream while one is read ahead is read token by token.
  const std::string other = "(b)";
  InputStream second(other.data(), other.size());
  EXPECT_EQ(next_token(&second), TK_LPAREN);
  EXPECT_EQ(next_token(&second), TK_WORD);
  EXPECT_STREQ(current_token.text, "b");
  EXPECT_EQ(next_token(&stream), TK_RPAREN);
  end_stream(&stream);
  set_read_ahead_bytes(kReadAheadBytes);
}
