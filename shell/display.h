// What the screen shows: the fixed windows, the output window beneath, and
// the list of windows shown above it in the order they were shown.
#ifndef NOLT_SHELL_DISPLAY_H_
#define NOLT_SHELL_DISPLAY_H_

struct Win;

// The windows always shown (frame, title cell, menu bar), in drawing order.
void set_fixed_windows(Win* const* windows, int count);

// Appends a window to the shown list; 1 done, 0 when it is already shown or
// cannot be recorded.
int show_window(Win* win);
// Unlinks a window; 1 done, 0 when it is not shown.
int hide_window(Win* win);
bool is_shown(Win* win);
// Forgets every shown window (at the exit).
void hide_all_windows();

// Touches and shows everything: fixed windows, output, shown windows.
void redraw_screen();
// Shows what changed, keeping the shown windows above the output.
void update_screen();

#endif  // NOLT_SHELL_DISPLAY_H_
