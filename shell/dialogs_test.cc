/*
 * Checks the two layout functions by plain arithmetic on given screen sizes, without opening a
 * window or reading a key. The expected positions are written as half the screen or box minus half
 * the item, both rounded down as in the code.
 */
#include "shell/dialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBoxLayoutTest, ExitQuestionHasFiveCentredLines) {
  MessageBoxLayout box = layout_message_box(
      "\nWARNING!\n\nDo you really want to\nExit NOLT?", ALIGN_CENTRE, true, 25, 80);
  ASSERT_TRUE(box.fits);
  ASSERT_EQ(box.lines.size(), 5u);
  EXPECT_EQ(box.lines[0], "");
  EXPECT_EQ(box.lines[1], "WARNING!");
  EXPECT_EQ(box.lines[2], "");
  EXPECT_EQ(box.lines[4], "Exit NOLT?");
  EXPECT_EQ(box.width, 21);  // "Do you really want to"
  EXPECT_EQ(box.rows, 10);
  EXPECT_EQ(box.cols, 23);
  EXPECT_EQ(box.y, 12 - 5);
  EXPECT_EQ(box.x, 40 - 11);
  EXPECT_EQ(box.line_columns[1], 10 - 4);
  EXPECT_EQ(box.line_columns[3], 0);
  EXPECT_EQ(box.footer[0], " <RTN>     <ESC>");
  EXPECT_EQ(box.footer[1], "for YES   for NO");
  EXPECT_EQ(box.footer_column, 10 - 8);
}

TEST(MessageBoxLayoutTest, NoticeIsAtLeastAsWideAsItsFooter) {
  // The text has 12 characters, so the 31-column footer decides the width and the text starts at
  // 15 - 6 = 9.
  MessageBoxLayout box = layout_message_box("ERROR in DEL", ALIGN_CENTRE, false, 25, 80);
  ASSERT_TRUE(box.fits);
  EXPECT_EQ(box.width, 31);
  EXPECT_EQ(box.footer[1], "Hit any key to get back to NOLT ");
  EXPECT_EQ(box.line_columns[0], 15 - 6);
  EXPECT_EQ(box.rows, 6);
}

TEST(MessageBoxLayoutTest, AlignmentAndLineBreaks) {
  // A carriage return breaks a line just as a newline does. The width of 16 comes from the yes/no
  // footer, not from the text.
  MessageBoxLayout box =
      layout_message_box("a\rbbb\nccccc", ALIGN_RIGHT, true, 25, 80);
  ASSERT_EQ(box.lines.size(), 3u);
  EXPECT_EQ(box.line_columns[0], 16 - 1);
  EXPECT_EQ(box.line_columns[2], 16 - 5);
  box = layout_message_box("a\nbbb", ALIGN_LEFT, true, 25, 80);
  EXPECT_EQ(box.line_columns[1], 0);
}

TEST(MessageBoxLayoutTest, TooLargeBoxDoesNotFit) {
  // Only fits is read, because the line views would point into a string that is gone after this
  // statement. The border adds two columns: 79 needs 81, 78 needs exactly 80.
  EXPECT_FALSE(layout_message_box(std::string(79, 'w'), ALIGN_LEFT, false, 25, 80).fits);
  EXPECT_TRUE(layout_message_box(std::string(78, 'w'), ALIGN_LEFT, false, 25, 80).fits);
  std::string tall(20, '\n');  // 21 lines need 26 rows
  EXPECT_FALSE(layout_message_box(tall, ALIGN_LEFT, false, 25, 80).fits);
  EXPECT_TRUE(layout_message_box(tall, ALIGN_LEFT, false, 26, 80).fits);
}

TEST(InputLineLayoutTest, FieldIsOneWiderThanTheMaximum) {
  // The extra field column holds the cursor once all 39 characters are typed.
  InputLineLayout at = layout_input_line("Enter The File Name", 39, 25, 80);
  ASSERT_TRUE(at.fits);
  EXPECT_EQ(at.field_cols, 40);
  EXPECT_EQ(at.box_cols, 42);
  EXPECT_EQ(at.box_y, 10);
  EXPECT_EQ(at.field_y, 12);
  EXPECT_EQ(at.box_x, 40 - 21);
  EXPECT_EQ(at.field_x, 40 - 20);
}

TEST(InputLineLayoutTest, LongPromptSetsTheBoxWidth) {
  const char* prompt = "Enter the maximum number. The number must be between 0 and 32767";
  // The prompt widens the box only; the 10-column field stays centred on the screen.
  InputLineLayout at = layout_input_line(prompt, 9, 25, 80);
  ASSERT_TRUE(at.fits);
  EXPECT_EQ(at.field_cols, 10);
  EXPECT_EQ(at.box_cols, 66);  // the prompt has 64 characters
  EXPECT_EQ(at.box_x, 40 - 33);
  EXPECT_EQ(at.field_x, 40 - 5);
}

TEST(InputLineLayoutTest, RefusedRequests) {
  EXPECT_FALSE(layout_input_line("p", 0, 25, 80).fits);
  EXPECT_FALSE(layout_input_line("p", -3, 25, 80).fits);
  // A maximum of 77 needs 77 + 3 = 80 columns, the whole screen.
  EXPECT_FALSE(layout_input_line("p", 78, 25, 80).fits);
  EXPECT_TRUE(layout_input_line("p", 77, 25, 80).fits);
  EXPECT_FALSE(layout_input_line("two\nlines", 5, 25, 80).fits);
  EXPECT_FALSE(layout_input_line(std::string(79, 'p'), 5, 25, 80).fits);
  EXPECT_TRUE(layout_input_line(std::string(78, 'p'), 5, 25, 80).fits);
}

}  // namespace
