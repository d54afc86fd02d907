// A thin layer over the curses screen library. This is the only place that
// talks to curses: windows, the PC colour palette, the code page 437 glyphs
// and the keyboard.
#ifndef NOLT_SHELL_SCREEN_H_
#define NOLT_SHELL_SCREEN_H_

#include <string_view>

// A window, sub-window or pad of the screen library (opaque).
struct Win;

// The 16 colours of the PC text palette.
enum PcColor {
  BLACK = 0, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHT_GREY,
  DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, LIGHT_MAGENTA,
  YELLOW, WHITE
};

// An attribute: foreground 0-15 on background 0-7.
constexpr int pc_attr(int fg, int bg) { return ((bg & 7) << 4) | (fg & 15); }

// Code page 437 glyphs the shell draws.
constexpr int GLYPH_DIAMOND = 4;
constexpr int GLYPH_RIGHT_ARROW = 26;
constexpr int GLYPH_VLINE = 179;
constexpr int GLYPH_HLINE = 196;
constexpr int GLYPH_DVLINE = 186;
constexpr int GLYPH_DHLINE = 205;

// Keys as the shell sees them: bytes 0-255 stand for themselves, Enter is 13,
// Backspace 8, Escape 27; the rest are the codes below.
constexpr int kKeyBackspace = 8;
constexpr int kKeyRedraw = 12;  // Ctrl-L, and a resized terminal
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;
constexpr int kKeyUp = 0x101;
constexpr int kKeyDown = 0x102;
constexpr int kKeyLeft = 0x103;
constexpr int kKeyRight = 0x104;
constexpr int kKeyPageUp = 0x105;
constexpr int kKeyPageDown = 0x106;
constexpr int kKeyHome = 0x107;
constexpr int kKeyEnd = 0x108;
constexpr int kKeyOther = 0x1ff;  // any other function key
constexpr int kKeyAltBase = 0x200;
constexpr int alt_key(char letter) { return kKeyAltBase + letter; }
constexpr int ctrl_key(char letter) { return letter & 0x1f; }

// The Unicode character drawn for a code page 437 byte.
char32_t cp437_to_unicode(unsigned char code);

// Starts the screen library on the terminal; false when it cannot.
bool screen_start();
// Ends the screen library; safe to call at any time, any number of times.
void screen_end();
bool screen_active();
int screen_lines();
int screen_cols();
// Keys one at a time, unechoed, no signals from the keyboard.
void screen_set_modes();

// Windows; nullptr when one cannot be made. A sub-window takes screen
// coordinates and shares its parent's cells.
Win* win_new(int rows, int cols, int y, int x);
Win* win_sub(Win* parent, int rows, int cols, int y, int x);
Win* pad_new(int rows, int cols);
void win_delete(Win* win);
void win_move(Win* win, int y, int x);
int win_rows(Win* win);
int win_cols(Win* win);
int win_y(Win* win);
int win_x(Win* win);

// Every cell blank in attr, cursor to the top left.
void win_fill(Win* win, int attr);
void win_set_attr(Win* win, int attr);
// Writes at y, x in the current attribute; bytes go through code page 437.
void win_put_text(Win* win, int y, int x, std::string_view text);
void win_put_glyph(Win* win, int y, int x, int code);
// Frames the window with double or single lines in attr.
void win_frame(Win* win, int attr, bool double_lines);
// Re-colours n cells from y, x keeping their characters.
void win_recolor(Win* win, int y, int x, int n, int attr);
void win_cursor(Win* win, int y, int x);
// Scrolls the window up by one line.
void win_scroll_up(Win* win);

// Refresh: touch marks every cell for the next update; stage copies a window
// to the virtual screen; update shows the virtual screen.
void win_touch(Win* win);
void win_stage(Win* win);
void pad_stage(Win* pad, int top, int screen_y, int screen_x, int screen_bottom,
               int screen_right);
void screen_update(int cursor_y, int cursor_x);

void screen_beep();
// Waits for the next key (idling with a timeout, never spinning).
int screen_read_key();

#endif  // NOLT_SHELL_SCREEN_H_
