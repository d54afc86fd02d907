#include "driver/output.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/output_capture.h"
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

}  // namespace
