/*
 * Does the position arithmetic of the output: characters advance the column, ended lines advance
 * the row and pull the view along, and scroll moves the view over the lines kept. pause_due looks
 * one line ahead on the counter, so it must be asked before end_line.
 */
#include "shell/output_model.h"

#include <algorithm>

bool OutputModel::pause_due(bool paging) const {
  // With 21 view lines this holds when the counter stands at 20, 41 or 62.
  return paging && view_lines_ > 0 && (line_counter_ + 1) % view_lines_ == 0;
}

bool OutputModel::advance_column() {
  if (column_ >= kPadColumns - 1) return true;
  ++column_;
  return false;
}

bool OutputModel::end_line() {
  bool scroll_pad = row_ == kPadLines - 1;
  column_ = 0;
  if (!scroll_pad) ++row_;
  // Row 21 in a view of 21 gives top 1, so the newest line is the last in view.
  if (row_ > top_ + view_lines_ - 1) top_ = row_ - view_lines_ + 1;
  line_counter_ = static_cast<int16_t>(line_counter_ + 1);
  return scroll_pad;
}

bool OutputModel::row_in_view() const {
  return row_ >= top_ && row_ <= top_ + view_lines_ - 1;
}

bool OutputModel::scroll(ScrollDirection direction, int lines) {
  int last_top = std::max(0, row_ - view_lines_ + 1);
  switch (direction) {
    case SCROLL_BACK:
      if (top_ == 0) return false;
      top_ = std::max(0, top_ - lines);
      return true;
    case SCROLL_FIRST:
      if (top_ == 0) return false;
      top_ = 0;
      return true;
    case SCROLL_FORWARD:
      if (row_in_view()) return false;
      top_ = std::min(top_ + lines, last_top);
      return true;
    case SCROLL_LAST:
      if (row_in_view()) return false;
      top_ = last_top;
      return true;
  }
  return false;
}

void OutputModel::clear() {
  row_ = 0;
  column_ = 0;
  top_ = 0;
}
