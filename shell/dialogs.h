// The shell's dialogs: a centred message box (a yes/no question or a notice
// that waits for any key) and a one-line input box.
#ifndef NOLT_SHELL_DIALOGS_H_
#define NOLT_SHELL_DIALOGS_H_

#include <string_view>
#include <vector>

enum Alignment { ALIGN_LEFT = 0, ALIGN_CENTRE = 1, ALIGN_RIGHT = 2 };

// Where a message box and its lines go on a screen of lines x cols.
struct MessageBoxLayout {
  bool fits = false;
  int rows = 0, cols = 0, y = 0, x = 0;  // the frame
  int width = 0;                         // the inner width
  std::vector<std::string_view> lines;
  std::vector<int> line_columns;         // inner column of each line
  std::string_view footer[2];
  int footer_column = 0;
};
MessageBoxLayout layout_message_box(std::string_view text, Alignment alignment,
                                    bool yes_no, int lines, int cols);

// Where an input box goes; fits is false when the request is refused.
struct InputLineLayout {
  bool fits = false;
  int box_cols = 0, box_y = 0, box_x = 0;
  int field_cols = 0, field_y = 0, field_x = 0;
};
InputLineLayout layout_input_line(std::string_view prompt, int maximum,
                                  int lines, int cols);

// Yes/no: 1 for Enter, 0 for Escape; a notice: the key pressed; -1 when the
// box does not fit or cannot be made.
int message_box(std::string_view text, Alignment alignment, bool beep_first,
                bool yes_no);

// Reads at most maximum printable characters into buffer (which holds
// maximum + 1). Returns buffer when something was typed and confirmed with
// Enter, nullptr otherwise.
char* input_line(const char* prompt, char* buffer, int maximum);

#endif  // NOLT_SHELL_DIALOGS_H_
