// Where the output window writes and what it shows: the writing position in
// the pad of 63 lines, the first line in view, the count of ended lines and
// the rules for wrapping, paging and scrolling. No screen is involved.
#ifndef NOLT_SHELL_OUTPUT_MODEL_H_
#define NOLT_SHELL_OUTPUT_MODEL_H_

#include <cstdint>

constexpr int kPadLines = 63;
constexpr int kPadColumns = 78;

enum ScrollDirection { SCROLL_BACK, SCROLL_FORWARD, SCROLL_FIRST, SCROLL_LAST };

class OutputModel {
 public:
  // view_lines: how many pad lines the view shows (LINES - 4).
  explicit OutputModel(int view_lines) : view_lines_(view_lines) {}

  int row() const { return row_; }
  int column() const { return column_; }
  int top() const { return top_; }
  int16_t line_counter() const { return line_counter_; }
  int view_lines() const { return view_lines_; }

  // Whether ending the current line must pause first.
  bool pause_due(bool paging) const;

  // Moves past one character put at row(), column(); true when that was the
  // last column, so the line must end.
  bool advance_column();

  // Ends the line; true when the pad must scroll up by one line first (its
  // new last line is then blank) because the writing row was the last.
  bool end_line();

  // Whether the writing row is inside the view.
  bool row_in_view() const;

  // Moves the view; false (the caller beeps) when nothing can move.
  bool scroll(ScrollDirection direction, int lines);

  // Empties the window; the line counter keeps counting.
  void clear();

 private:
  int view_lines_;
  int row_ = 0;
  int column_ = 0;
  int top_ = 0;
  int16_t line_counter_ = 0;
};

#endif  // NOLT_SHELL_OUTPUT_MODEL_H_
