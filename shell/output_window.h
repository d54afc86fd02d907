// The output window of the menu shell: a pad of 63 lines that shows every
// run's text and diagnostics, scrolls, pauses with " -- More -- " and copies
// everything to the dribble file when one is open.
#ifndef NOLT_SHELL_OUTPUT_WINDOW_H_
#define NOLT_SHELL_OUTPUT_WINDOW_H_

#include <string>
#include <string_view>

#include "shell/output_model.h"

struct Win;

// Makes the pad for a screen of `lines` lines; false when it cannot be made.
// bottom_line is the window of the last screen line (for the pause).
bool output_start(int lines, Win* bottom_line);
void output_end();

void output_text(std::string_view text);
void output_message(std::string_view header, std::string_view body);
void write_output(std::string_view text);
void scroll_output(ScrollDirection direction, int lines);
void clear_output();

// Copies the view to the virtual screen (touching it first when asked).
void output_stage(bool touch);
// The writing position on the screen; false when it is not in view.
bool output_cursor(int* y, int* x);

void set_paging(bool on);
bool paging();

// The dribble file: opened for writing (replacing a file of that name).
bool dribble_open(const char* name);
void dribble_close();
bool dribble_is_open();
const std::string& dribble_name();

// The last piece of text (or diagnostic, header and body) shown: after a
// fatal end it is printed again on the restored terminal.
const std::string& last_output();

// Installs the window as the destination of all text.
void install_output_sink();

#endif  // NOLT_SHELL_OUTPUT_WINDOW_H_
