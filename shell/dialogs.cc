/*
 * Works out where a dialog goes, then draws it and runs its key loop until the user answers. The
 * layout functions touch no window, so message_box and input_line can give up before creating
 * anything when the box does not fit. Each dialog is two windows, an outer one and an inner one
 * over it, and once both exist every way out goes through close_box.
 */
#include "shell/dialogs.h"

#include <algorithm>
#include <cstring>

#include "shell/display.h"
#include "shell/screen.h"

namespace {

constexpr int kBoxFill = pc_attr(BLACK, RED);
constexpr int kBoxText = pc_attr(YELLOW, RED);
constexpr int kInputFill = pc_attr(BLACK, CYAN);
constexpr int kInputText = pc_attr(BLUE, CYAN);
constexpr int kFieldAttr = pc_attr(BLUE, BROWN);

// The views point into text, so they last only as long as the caller's characters do. Letting i
// reach text.size() closes the last line as well: empty text gives one empty line, and "\r\n"
// counts as two breaks with an empty line between them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// Hiding comes before deleting because the shown list keeps window pointers and the redraw stages
// whatever is still listed. A window that was never shown may be passed too, since hide_window
// then just returns 0.
void close_box(Win* frame, Win* inner) {
  hide_window(inner);
  hide_window(frame);
  win_delete(inner);
  win_delete(frame);
  redraw_screen();
}

}  // namespace

MessageBoxLayout layout_message_box(std::string_view text, Alignment alignment,
                                    bool yes_no, int lines, int cols) {
  MessageBoxLayout box;
  box.lines = split_lines(text);
  int n = static_cast<int>(box.lines.size());
  int longest = 0;
  for (std::string_view line : box.lines)
    longest = std::max(longest, static_cast<int>(line.size()));
  int footer_width;
  if (yes_no) {
    box.footer[0] = " <RTN>     <ESC>";
    box.footer[1] = "for YES   for NO";
    footer_width = 16;
  } else {
    box.footer[0] = "                                ";
    box.footer[1] = "Hit any key to get back to NOLT ";
    footer_width = 31;
  }
  box.width = std::max(longest, footer_width);
  // Two border rows, n text lines, a blank row and two footer rows; the inner window in
  // message_box is therefore n + 3 high.
  box.rows = n + 5;
  box.cols = box.width + 2;
  box.y = lines / 2 - box.rows / 2;
  box.x = cols / 2 - box.cols / 2;
  box.fits = box.rows <= lines && box.cols <= cols && box.y >= 0 && box.x >= 0;
  for (std::string_view line : box.lines) {
    int length = static_cast<int>(line.size());
    int column = 0;
    if (alignment == ALIGN_CENTRE) column = box.width / 2 - length / 2;
    if (alignment == ALIGN_RIGHT) column = box.width - length;
    box.line_columns.push_back(column);
  }
  box.footer_column = box.width / 2 - footer_width / 2;
  return box;
}

InputLineLayout layout_input_line(std::string_view prompt, int maximum,
                                  int lines, int cols) {
  InputLineLayout layout;
  int length = static_cast<int>(prompt.size());
  // The layout returned here still has fits false. The limits keep the box, maximum + 3 or length
  // + 2 columns wide, within cols. A line break is refused because the prompt gets a single row.
  if (maximum <= 0 || maximum > cols - 3 || length > cols - 2 ||
      prompt.find_first_of("\n\r") != std::string_view::npos)
    return layout;
  layout.field_cols = maximum + 1;
  layout.box_cols = layout.field_cols < length ? length + 2 : maximum + 3;
  // The box has four rows: border, prompt, field, border. The field at lines / 2 is thus its third
  // row.
  layout.box_y = lines / 2 - 2;
  layout.box_x = cols / 2 - layout.box_cols / 2;
  layout.field_y = lines / 2;
  layout.field_x = cols / 2 - layout.field_cols / 2;
  layout.fits = layout.box_y >= 0 && layout.box_x >= 0 && lines >= 4;
  return layout;
}

int message_box(std::string_view text, Alignment alignment, bool beep_first,
                bool yes_no) {
  MessageBoxLayout box =
      layout_message_box(text, alignment, yes_no, screen_lines(), screen_cols());
  if (!box.fits) return -1;
  int n = static_cast<int>(box.lines.size());
  Win* frame = win_new(box.rows, box.cols, box.y, box.x);
  Win* inner = frame ? win_new(n + 3, box.width, box.y + 1, box.x + 1) : nullptr;
  if (inner == nullptr) {
    win_delete(frame);
    return -1;
  }
  win_fill(frame, kBoxFill);
  win_fill(inner, kBoxFill);
  win_frame(frame, kBoxText, true);
  win_set_attr(inner, kBoxText);
  for (int k = 0; k < n; ++k)
    win_put_text(inner, k, box.line_columns[k], box.lines[k]);
  win_put_text(inner, n + 1, box.footer_column, box.footer[0]);
  win_put_text(inner, n + 2, box.footer_column, box.footer[1]);
  // show_window appends to the list and later entries are drawn on top, so inner must come after
  // frame.
  if (!show_window(frame) || !show_window(inner)) {
    close_box(frame, inner);
    return -1;
  }
  if (beep_first) screen_beep();
  redraw_screen();
  int result;
  for (;;) {
    int key = screen_read_key();
    // A notice ends on whatever key arrives, the redraw key included.
    if (!yes_no) {
      result = key;
      break;
    }
    if (key == kKeyEnter || key == kKeyEscape) {
      result = key == kKeyEnter ? 1 : 0;
      break;
    }
    if (key == kKeyRedraw) {
      redraw_screen();
    } else {
      screen_beep();
    }
  }
  close_box(frame, inner);
  return result;
}

char* input_line(const char* prompt, char* buffer, int maximum) {
  if (prompt == nullptr || buffer == nullptr) return nullptr;
  std::string_view text(prompt);
  InputLineLayout at =
      layout_input_line(text, maximum, screen_lines(), screen_cols());
  if (!at.fits) return nullptr;
  Win* box = win_new(4, at.box_cols, at.box_y, at.box_x);
  Win* field = box ? win_new(1, at.field_cols, at.field_y, at.field_x) : nullptr;
  if (field == nullptr) {
    win_delete(box);
    return nullptr;
  }
  win_fill(box, kInputFill);
  win_frame(box, kInputText, true);
  win_set_attr(box, kInputText);
  win_put_text(box, 1, 1, text);
  win_fill(field, kFieldAttr);
  // The refusals above leave buffer untouched; from here on it is a terminated string.
  buffer[0] = '\0';
  if (!show_window(box) || !show_window(field)) {
    close_box(box, field);
    return nullptr;
  }
  redraw_screen();
  int length = 0;
  bool confirmed = false;
  for (;;) {
    // redraw_screen parks the cursor on the bottom line while windows are shown, so each pass puts
    // it back after the last typed character.
    screen_update(at.field_y, at.field_x + length);
    int key = screen_read_key();
    if (key >= 32 && key <= 126) {
      // With length capped at maximum, the terminator written below lands at buffer[maximum] at
      // the furthest.
      if (length >= maximum) {
        screen_beep();
        continue;
      }
      buffer[length] = static_cast<char>(key);
      win_put_text(field, 0, length, std::string_view(&buffer[length], 1));
      buffer[++length] = '\0';
    } else if (key == kKeyBackspace) {
      if (length == 0) {
        screen_beep();
        continue;
      }
      buffer[--length] = '\0';
      win_put_text(field, 0, length, " ");
    } else if (key == kKeyEnter) {
      confirmed = length > 0;
      break;
    } else if (key == kKeyEscape) {
      buffer[0] = '\0';
      break;
    } else if (key == kKeyRedraw) {
      redraw_screen();
    } else {
      screen_beep();
    }
    win_stage(field);
  }
  close_box(box, field);
  return confirmed ? buffer : nullptr;
}
