#include "driver/output.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver/output_capture.h"
#include "driver/output_test_support.h"
#include "nolt.h"

namespace {

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = Settings();
    run = RunState();
    run.batch_mode = 0;
    set_output_sink(&capture_);
    clear_banner_file();
    print_wrapped("\n", 0);  // start every test on a fresh line budget
    capture_.framed.clear();
  }
  void TearDown() override {
    set_output_sink(nullptr);
    clear_banner_file();
  }
  nolt_test::RunStateGuard saved_;  // restores settings and run after TearDown
  nolt_test::CaptureSink capture_;
};

TEST_F(OutputTest, WrappedTextBreaksAtTheLastBlankThatFits) {
  struct Case {
    std::string text;
    int indent;
    std::string shown;
  } cases[] = {
      // A line that fits is shown as it is, and a line feed renews the budget.
      {"        -- expected between 1 and 2 --\n", 8, "        -- expected between 1 and 2 --\n"},
      // No blank at all: shown whole on one line.
      {std::string(100, 'x'), 8, std::string(100, 'x') + "\n"},
      // The only blank stands after the budget: break there.
      {std::string(90, 'a') + " " + std::string(9, 'b'), 8,
       std::string(90, 'a') + "\n" + std::string(8, ' ') + std::string(9, 'b')},
      // The last blank at or before column 80 wins over earlier ones.
      {std::string(40, 'a') + " " + std::string(38, 'b') + " " + std::string(30, 'c'), 4,
       std::string(40, 'a') + " " + std::string(38, 'b') + "\n    " + std::string(30, 'c')},
  };
  for (const Case& c : cases) {
    capture_.framed.clear();
    print_wrapped("\n", 0);
    capture_.framed.clear();
    print_wrapped(c.text, c.indent);
    EXPECT_EQ(capture_.framed, c.shown) << c.text;
  }
}

TEST_F(OutputTest, TheBudgetPersistsBetweenCalls) {
  print_wrapped(std::string(70, 'a'), 2);
  print_wrapped("bbbb cccccccc", 2);  // 4 + 1 + 8 > the 10 columns left
  EXPECT_EQ(capture_.framed, std::string(70, 'a') + "bbbb\n  cccccccc");
}

TEST_F(OutputTest, DiagnosticsCountEvenWhenWarningsAreHidden) {
  settings.style_warnings = 0;
  report_message(LEVEL_WARNING, "hidden");
  emit_text("gated", 1);
  emit_text("plain", 0);
  EXPECT_EQ(capture_.framed, "plain");
  EXPECT_EQ(run.warning_count, 1);
  EXPECT_EQ(run.file_had_message, 0);
  report_message(LEVEL_ERROR, "shown");
  EXPECT_EQ(run.error_count, 1);
  EXPECT_EQ(run.file_had_message, 1);
}

TEST_F(OutputTest, FirstMessageOfAFileGetsItsBanner) {
  static char slot_a[] = "a.qrl";
  static char slot_b[] = "a.qrl";  // same text, another slot: another file
  run.current_file_name = slot_a;
  run.current_construct_name = "r1";
  run.line_number = 7;
  report_message(LEVEL_ERROR, "one");
  report_message(LEVEL_WARNING, "two");
  run.current_file_name = slot_b;
  report_message(LEVEL_ERROR, "three");
  const std::string banner =
      "\n\n========================  PROCESSING FILE  =======================\n\nFILENAME: a.qrl\n";
  EXPECT_EQ(capture_.framed, banner + "[\nERROR   (    7) in: |r1\n       one]" +
                              "[\nWarning (    7) in: |r1\n       two]" + banner +
                              "[\nERROR   (    7) in: |r1\n       three]");
}

TEST_F(OutputTest, VerboseRunsPrintNoBannerOfTheirOwn) {
  settings.verbose = 1;
  static char slot[] = "v.qrl";
  run.current_file_name = slot;
  report_message(LEVEL_ERROR, "x");
  EXPECT_EQ(capture_.framed, "[\nERROR   (    0) in: |(null)\n       x]");
}

TEST_F(OutputTest, ConstructNamesAreCutAndShownLiterally) {
  std::string name = "%s%n" + std::string(66, 'n');  // 70 characters
  run.current_construct_name = name.c_str();
  report_message(LEVEL_ERROR, "100% sure");
  EXPECT_EQ(capture_.framed,
            "[\nERROR   (    0) in: |" + name.substr(0, 55) + "\n       100% sure]");
}

TEST(FormatText, HoldsTextsLongerThanAnyFixedBuffer) {
  std::string long_text(5000, 'q');
  EXPECT_EQ(format_text("<%s>", long_text.c_str()), "<" + long_text + ">");
  EXPECT_EQ(format_text("%.40s", long_text.c_str()), long_text.substr(0, 40));
}

TEST(TextLine, PrintsAsPrintfConversions) {
  std::string long_text(500, 'q');
  TextLine line;
  line.text("<").prefix("abc", 40).text("|").prefix(long_text.c_str(), 40).text("|");
  line.prefix(nullptr, 40).text("|").prefix(nullptr, 5).text("|");
  line.number(7, 5).text("|").number(-42).text("|").number(123456, 3).text(">");
  EXPECT_EQ(line.view(), format_text("<%.40s|%.40s|(null)||%5d|%lld|%3d>", "abc",
                                     long_text.c_str(), 7, -42LL, 123456));
  TextLine spilled;
  spilled.text(long_text).number(-9223372036854775807LL - 1);
  EXPECT_EQ(spilled.view(), long_text + "-9223372036854775808");
}

// Every number form, at every fill of the line: in the inline buffer, at
// its end, and after the text has moved out of it.
TEST(TextLine, NumbersMatchPrintfAtEveryFill) {
  const long long values[] = {0,          7,          -7,         9,
                              10,         -10,        99,         100,
                              -99999,     2147483647, -2147483647 - 1,
                              9223372036854775807LL, -9223372036854775807LL - 1};
  const int widths[] = {0, 1, 2, 5, 8, 19, 20, 21, 22, 40, 181, 199, 200, 260};
  const size_t fills[] = {0, 1, 150, 179, 180, 181, 190, 199, 200, 201, 450};
  for (size_t fill : fills) {
    std::string lead(fill, 'f');
    for (long long value : values) {
      for (int width : widths) {
        TextLine line;
        line.text(lead).number(value, width).text("|");
        EXPECT_EQ(line.view(), lead + format_text("%*lld|", width, value))
            << "fill " << fill << " value " << value << " width " << width;
      }
    }
  }
}

TEST(TextLine, PaddedAndCutTextsMatchPrintf) {
  const std::string pieces[] = {"", "a", "forty-three-characters-of-name-text-padded",
                                std::string(43, 'x'), std::string(44, 'y'), std::string(300, 'z')};
  const int widths[] = {0, 1, 25, 43, 54, 210};
  const size_t fills[] = {0, 160, 199, 230};
  for (size_t fill : fills) {
    std::string lead(fill, 'f');
    for (const std::string& piece : pieces) {
      for (int width : widths) {
        TextLine line;
        line.text(lead).padded(piece, width).text("|");
        EXPECT_EQ(line.view(), lead + format_text("%-*s|", width, piece.c_str()))
            << "fill " << fill << " piece " << piece.size() << " width " << width;
      }
      for (size_t limit : {size_t{0}, size_t{1}, size_t{20}, size_t{40}, size_t{54}, size_t{500}}) {
        TextLine line;
        line.text(lead).prefix(piece.c_str(), limit).text("|");
        EXPECT_EQ(line.view(), lead + format_text("%.*s|", static_cast<int>(limit), piece.c_str()))
            << "fill " << fill << " piece " << piece.size() << " limit " << limit;
      }
    }
  }
}

// A line built of many short pieces keeps them all, in order, across the
// move out of the inline buffer.
TEST(TextLine, ManyPiecesKeepTheirOrder) {
  TextLine line;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    line.text("<").number(i, 4).text(":").prefix("abcdefgh", static_cast<size_t>(i % 9));
    expected += format_text("<%4d:%.*s", i, i % 9, "abcdefgh");
  }
  EXPECT_EQ(line.view(), expected);
}

using output_test::BatchOutput;
using output_test::flushed_before_end;
using output_test::PieceSink;

// The pieces body shows through a sink.
std::vector<std::string> sink_pieces(const std::function<void()>& body) {
  nolt_test::RunStateGuard saved;
  PieceSink sink;
  run.batch_mode = 0;
  set_output_sink(&sink);
  body();
  set_output_sink(nullptr);
  return sink.pieces;
}

// What body shows through standard output after fill bytes: the pieces in
// order, flushed where those pieces put the flushes.
void expect_stdout_pieces(const std::function<void()>& body, const std::vector<std::string>& pieces,
                          const std::vector<size_t>& fills) {
  std::string shown;
  for (const std::string& piece : pieces) shown += piece;
  for (size_t fill : fills) {
    std::string lead(fill, '.');
    size_t flushed = 0;
    std::string text;
    {
      // Nothing may report a failure while standard output is redirected.
      nolt_test::RunStateGuard saved;
      BatchOutput out;
      if (fill > 0) emit_text(lead);
      body();
      flushed = out.written();
      text = out.text();
    }
    EXPECT_EQ(flushed, flushed_before_end(fill, pieces)) << "fill " << fill;
    EXPECT_EQ(text, lead + shown) << "fill " << fill;
  }
}

// Fills from an empty buffer to a full one, densest near the end.
std::vector<size_t> fills_up_to_the_end(size_t near) {
  std::vector<size_t> fills = {0, 1000};
  for (size_t fill = kStdoutBufferSize - near; fill <= kStdoutBufferSize; ++fill)
    fills.push_back(fill);
  return fills;
}

TEST(DirectOutput, MessagesMatchTheSinkFormAndFlushAtTheSamePoints) {
  std::string long_name = "%s" + std::string(80, 'c');
  std::string long_message(70000, 'm');
  struct Case {
    int level;
    int32_t line;
    const char* construct;
    std::string message;
  } cases[] = {
      {LEVEL_ERROR, 0, "r", "short"},
      {LEVEL_WARNING, 7, nullptr, "unset construct"},
      {LEVEL_ERROR, 123456789, long_name.c_str(), "a cut construct name"},
      {LEVEL_WARNING, -2147483647 - 1, "", ""},
      {LEVEL_ERROR, 99999, "big", long_message},
  };
  for (const Case& c : cases) {
    auto body = [&c] {
      static char file[] = "f.qrl";
      settings.style_warnings = 1;
      run.current_file_name = file;
      run.current_construct_name = c.construct;
      run.line_number = c.line;
      clear_banner_file();
      report_message(c.level, c.message);
      report_message(c.level, c.message);
    };
    // The banner goes out as the sink saw it; each message on standard
    // output is one piece, its construct name cut at 58 bytes.
    std::vector<std::string> pieces = sink_pieces(body);
    ASSERT_EQ(pieces.size(), 6u);
    std::string head(200, '\0');
    head.resize(static_cast<size_t>(
        std::snprintf(head.data(), head.size(), "\n%s (%5d) in: %.58s\n        ",
                      c.level == LEVEL_ERROR ? "ERROR  " : "Warning", c.line,
                      c.construct != nullptr ? c.construct : "(null)")));
    pieces[4] = pieces[5] = head + c.message;
    expect_stdout_pieces(body, pieces, fills_up_to_the_end(300));
  }
}

TEST(DirectOutput, PiecesGoOutAsSeparatePiecesWouldBeFlushed) {
  std::string long_name(300, 'n');
  const char* names[] = {"stock", long_name.c_str(), nullptr, ""};
  for (const char* name : names) {
    auto body = [name] {
      emit_pieces(512, [name](auto& line) {
        line.text("\n\nfirst piece ").prefix(name, 40);
        line.end_piece();
        line.text(" then ").number(-9223372036854775807LL - 1, 8).text(" and ");
        line.end_piece();
        line.number(7, 20).prefix(name, 5).number(123456789012LL);
      });
    };
    std::vector<std::string> pieces = sink_pieces(body);
    ASSERT_EQ(pieces.size(), 3u);
    expect_stdout_pieces(body, pieces, fills_up_to_the_end(600));
  }
}

// Formats handled without vsnprintf and formats left to it print the same.
TEST(FormatText, MatchesVsnprintfForEveryConversionUsed) {
  std::string long_text(600, 'w');
  std::vector<std::string> expected, got;
  char buffer[2048];
  auto both = [&](const std::string& mine, int n) {
    ASSERT_GE(n, 0);
    expected.emplace_back(buffer, static_cast<size_t>(n));
    got.push_back(mine);
  };
#define NOLT_BOTH(...) both(format_text(__VA_ARGS__), std::snprintf(buffer, sizeof buffer, __VA_ARGS__))
  NOLT_BOTH("plain text, no conversion");
  NOLT_BOTH("%s", "");
  NOLT_BOTH("Variable <%.40s> bound, but not used.", "rest");
  NOLT_BOTH("<%.40s>", long_text.c_str());
  NOLT_BOTH("<%s>", long_text.c_str());
  NOLT_BOTH("%-.55s|%.0s|%.3s", long_text.c_str(), "gone", "abcdef");
  // Read through a volatile so that the compiler does not see the null.
  static const char* volatile unset_text = nullptr;
  const char* none = unset_text;
  NOLT_BOTH("%s|%.5s|%.6s|%.40s|%10s|%-10s|", none, none, none, none, none, none);
  NOLT_BOTH("%-25s|%43s|%-*s|%*s|", "name", "right", 12, "star", -12, "negative star");
  NOLT_BOTH("%.*s|%.*s|%.*s", 3, "abcdef", -1, "negative precision", 0, "none");
  NOLT_BOTH("%d %i %5d %-5d| %3d %d", 0, -7, 42, 42, 123456, INT_MIN);
  NOLT_BOTH("%ld %8ld %lld %5lld %lld", LONG_MAX, -3L, LLONG_MIN, 12LL, LLONG_MAX);
  NOLT_BOTH("%zu %u %u %lu %llu", size_t{18}, 0U, UINT_MAX, 4000000000UL, ULLONG_MAX);
  NOLT_BOTH("%*d|%-*d|%*lld", 6, -5, 6, -5, -4, 99LL);
  NOLT_BOTH("100%% sure %% %s", "and %s stays literal");
  NOLT_BOTH("%f %4.1f %.9g %3.*f", 1.5, 99.95, 0.1, 2, 3.14159);
  NOLT_BOTH("%05d|%+d|% d|%#x|%c|%.3d", 42, 42, 42, 255, 'q', 7);
  NOLT_BOTH("%s then %f", "word", 2.5);
  NOLT_BOTH("%500d|", 1);
  NOLT_BOTH("%s%s", long_text.c_str(), long_text.c_str());
#undef NOLT_BOTH
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "case " << i;
}

// The digit count comes from the bit length; every power of ten and its
// neighbours, in both signs, checks each boundary of that estimate.
TEST(TextLine, NumbersAtEveryPowerOfTen) {
  std::vector<long long> values = {LLONG_MAX, LLONG_MIN, LLONG_MIN + 1};
  // 10 to the 18th is the largest power a long long holds.
  long long power = 1;
  for (int k = 0;; ++k) {
    for (long long value : {power - 1, power, power + 1}) {
      values.push_back(value);
      values.push_back(-value);
    }
    if (k == 18) break;
    power *= 10;
  }
  for (long long value : values) {
    for (int width : {0, 1, 2, 3, 19, 20, 21}) {
      TextLine line;
      line.number(value, width).text("|");
      EXPECT_EQ(line.view(), format_text("%*lld|", width, value))
          << "value " << value << " width " << width;
    }
  }
}

}  // namespace
