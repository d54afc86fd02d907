#include "shell/output_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds text through the model as the output window does; returns how many
// lines it ended.
int feed(OutputModel& model, const std::string& text) {
  int ended = 0;
  for (char c : text) {
    if (c == '\n' || c == '\r' || model.advance_column()) {
      model.end_line();
      ++ended;
    }
  }
  return ended;
}

TEST(OutputModelTest, LongTextWrapsAfter78Columns) {
  OutputModel model(21);
  EXPECT_EQ(feed(model, std::string(200, 'x')), 2);
  EXPECT_EQ(model.row(), 2);
  EXPECT_EQ(model.column(), 44);
}

TEST(OutputModelTest, LineFeedAndCarriageReturnBothEndTheLine) {
  OutputModel model(21);
  EXPECT_EQ(feed(model, "ab\ncd\re"), 2);
  EXPECT_EQ(model.row(), 2);
  EXPECT_EQ(model.column(), 1);
  // A line of exactly 78 characters ends by itself; its line feed then ends
  // an empty line.
  EXPECT_EQ(feed(model, "\n" + std::string(78, 'y') + "\n"), 3);
  EXPECT_EQ(model.row(), 5);
  EXPECT_EQ(model.column(), 0);
}

TEST(OutputModelTest, PadKeepsTheLast63LinesAndFollowsTheNewest) {
  OutputModel model(21);
  int scrolls = 0;
  for (int i = 0; i < 100; ++i) {
    model.advance_column();
    if (model.end_line()) ++scrolls;
  }
  EXPECT_EQ(model.row(), kPadLines - 1);
  EXPECT_EQ(scrolls, 100 - (kPadLines - 1));
  EXPECT_EQ(model.top(), kPadLines - 21);  // newest line at the bottom of the view
  EXPECT_TRUE(model.row_in_view());
  EXPECT_EQ(model.line_counter(), 100);
  // Home shows the oldest line kept.
  EXPECT_TRUE(model.scroll(SCROLL_FIRST, 0));
  EXPECT_EQ(model.top(), 0);
  EXPECT_FALSE(model.scroll(SCROLL_FIRST, 0));
  EXPECT_FALSE(model.scroll(SCROLL_BACK, 21));
}

TEST(OutputModelTest, ScrollingStopsAtBothEnds) {
  OutputModel model(21);
  for (int i = 0; i < 50; ++i) model.end_line();
  ASSERT_EQ(model.top(), 30);
  EXPECT_FALSE(model.scroll(SCROLL_LAST, 0));     // newest line in view
  EXPECT_FALSE(model.scroll(SCROLL_FORWARD, 1));
  EXPECT_TRUE(model.scroll(SCROLL_BACK, 21));
  EXPECT_EQ(model.top(), 9);
  EXPECT_TRUE(model.scroll(SCROLL_BACK, 21));
  EXPECT_EQ(model.top(), 0);                      // not below the first line
  EXPECT_TRUE(model.scroll(SCROLL_FORWARD, 21));
  EXPECT_EQ(model.top(), 21);
  EXPECT_TRUE(model.scroll(SCROLL_FORWARD, 21));
  EXPECT_EQ(model.top(), 30);                     // not past the newest line
  EXPECT_TRUE(model.scroll(SCROLL_BACK, 1));
  EXPECT_TRUE(model.scroll(SCROLL_LAST, 0));
  EXPECT_EQ(model.top(), 30);
}

TEST(OutputModelTest, ShortOutputCannotScroll) {
  OutputModel model(21);
  feed(model, "one\ntwo\n");
  EXPECT_FALSE(model.scroll(SCROLL_BACK, 1));
  EXPECT_FALSE(model.scroll(SCROLL_FORWARD, 1));
  EXPECT_FALSE(model.scroll(SCROLL_LAST, 0));
  EXPECT_EQ(model.top(), 0);
}

TEST(OutputModelTest, PausesAfterEveryViewOfEndedLinesSinceStart) {
  for (int view : {21, 39}) {
    OutputModel model(view);
    std::string where;
    for (int i = 0; i < 3 * view; ++i) {
      if (model.pause_due(true)) where += std::to_string(model.line_counter() + 1) + " ";
      EXPECT_FALSE(model.pause_due(false));
      model.end_line();
    }
    EXPECT_EQ(where, std::to_string(view) + " " + std::to_string(2 * view) + " " +
                         std::to_string(3 * view) + " ");
  }
}

TEST(OutputModelTest, ClearKeepsTheLineCounter) {
  OutputModel model(21);
  for (int i = 0; i < 30; ++i) model.end_line();
  model.clear();
  EXPECT_EQ(model.row(), 0);
  EXPECT_EQ(model.column(), 0);
  EXPECT_EQ(model.top(), 0);
  EXPECT_EQ(model.line_counter(), 30);
  // So the first pause after a clear can come early: 12 more lines.
  int until_pause = 0;
  while (!model.pause_due(true)) {
    model.end_line();
    ++until_pause;
  }
  EXPECT_EQ(until_pause, 11);
}

}  // namespace
