/*
 * Wraps ncurses behind the Win handle, PC colour attributes and code page 437 characters. look_of
 * turns an attribute into curses attributes and a colour pair made on first use; put_code draws a
 * character as Unicode in a UTF-8 locale and otherwise in its ACS or ASCII form. Drawing changes
 * only windows, staging copies them to the virtual screen, and screen_update sends the changes to
 * the terminal. Keys are read from a separate one-cell pad and turned into the shell's key codes.
 * screen_start must succeed before windows are made.
 */
#include "shell/screen.h"

#ifndef NCURSES_WIDECHAR
// Must be set before curses.h is included, which otherwise may not declare the wide-character
// calls used below, such as setcchar.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

// Code page 437 as Unicode; 0 and the tab are drawn as blanks.
constexpr char32_t kCp437[256] = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U' ',    U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

SCREEN* the_screen = nullptr;
WINDOW* key_pad = nullptr;   // keys are read here: reading a pad never refreshes
bool wide_glyphs = false;    // the locale can show Unicode
bool has_colour = false;
bool few_colours = false;    // 8 colours: bright ones become bold
short pair_of[16][8];        // curses pair per (fg, bg), 0 = not yet made
// Starts at 1 because curses keeps pair 0 for the terminal's default colours.
short next_pair = 1;

// The handle is the WINDOW pointer itself under another type, so nothing is allocated for it and a
// null window stays a null handle.
WINDOW* W(Win* win) { return reinterpret_cast<WINDOW*>(win); }
Win* wrap(WINDOW* win) { return reinterpret_cast<Win*>(win); }

// PC colour numbers 0-7 in curses' numbering.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,
                                    COLOR_CYAN,  COLOR_RED,     COLOR_MAGENTA,
                                    COLOR_YELLOW, COLOR_WHITE};

// Rough brightness, used to pick reverse video on a monochrome terminal.
int brightness(int colour) {
  // Ranks the base colours so that green counts as brighter than red, and red as brighter than
  // blue. The intensity bit adds 8, which puts colour 8 above colour 7.
  static constexpr int kWeight[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  return (colour & 8) + kWeight[colour & 7];
}

// The pair is kept apart from the attributes because the wide-character calls take it as an
// argument of its own.
struct Look {
  attr_t attrs;
  short pair;
};

Look look_of(int attr) {
  // The low four bits are the foreground and the next three the background: 0x4F is colour 15 on
  // colour 4.
  int fg = attr & 15;
  int bg = (attr >> 4) & 7;
  Look look{A_NORMAL, 0};
  if (!has_colour) {
    // Colour 4 on 7 compares a background of 7 with a foreground of 2 and is reversed; 7 on 4 is
    // not. This keeps a highlighted row apart from its neighbours without colour.
    if (brightness(bg) > brightness(fg)) look.attrs |= A_REVERSE;
    if (fg >= 8) look.attrs |= A_BOLD;
    return look;
  }
  // Colour 12 becomes colour 4 in bold here and shares the pair of plain 4.
  if (few_colours && fg >= 8) {
    fg &= 7;
    look.attrs |= A_BOLD;
  }
  short& pair = pair_of[fg][bg];
  // When the pairs run out or init_pair fails, the entry stays 0: the text appears in the default
  // colours and the next call tries again.
  if (pair == 0 && next_pair < COLOR_PAIRS) {
    // PC colour 12 is red, 4, with the intensity bit; curses numbers red 1, so the bright form is
    // 1 + 8 = 9.
    short fore = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
    if (init_pair(next_pair, fore, kCursesColour[bg]) == OK) pair = next_pair++;
  }
  look.pair = pair;
  return look;
}

// The ACS form of a glyph, for terminals without Unicode.
chtype acs_of(int code) {
  // Single and double lines, and corners and tees of either kind, share one ACS character.
  switch (code) {
    case 179: case 186: return ACS_VLINE;
    case 196: case 205: return ACS_HLINE;
    case 218: case 201: return ACS_ULCORNER;
    case 191: case 187: return ACS_URCORNER;
    case 192: case 200: return ACS_LLCORNER;
    case 217: case 188: return ACS_LRCORNER;
    case 209: case 194: return ACS_TTEE;
    case 193: case 207: return ACS_BTEE;
    case 199: case 195: return ACS_LTEE;
    case 182: case 180: return ACS_RTEE;
    case 4: return ACS_DIAMOND;
    case 26: return ACS_RARROW;
    case 27: return ACS_LARROW;
    case 24: return ACS_UARROW;
    case 25: return ACS_DARROW;
    case 176: case 177: case 178: return ACS_CKBOARD;
    case 219: return ACS_BLOCK;
    default: break;
  }
  // Printable ASCII needs no ACS form. Of the rest, 0 and 9 become blanks as in the Unicode table,
  // and others a question mark.
  if (code >= 32 && code < 127) return static_cast<chtype>(code);
  return code == 0 || code == 9 ? ' ' : '?';
}

void put_code(WINDOW* w, int code, const Look& look) {
  if (wide_glyphs) {
    wchar_t text[2] = {static_cast<wchar_t>(kCp437[code & 255]), L'\0'};
    cchar_t cell;
    setcchar(&cell, text, look.attrs, look.pair, nullptr);
    wadd_wch(w, &cell);
  } else {
    waddch(w, acs_of(code & 255) | look.attrs | COLOR_PAIR(look.pair));
  }
}

// The current attribute of a window as a Look.
Look current_look(WINDOW* w) {
  attr_t attrs = 0;
  short pair = 0;
  wattr_get(w, &attrs, &pair, nullptr);
  // wattr_get can report the colour inside the attributes too; masking it out leaves the pair as
  // its one source.
  return Look{static_cast<attr_t>(attrs & ~A_COLOR), pair};
}

int translate_key(int c) {
  switch (c) {
    case KEY_UP: return kKeyUp;
    case KEY_DOWN: return kKeyDown;
    case KEY_LEFT: return kKeyLeft;
    case KEY_RIGHT: return kKeyRight;
    case KEY_PPAGE: return kKeyPageUp;
    case KEY_NPAGE: return kKeyPageDown;
    case KEY_HOME: case KEY_FIND: case KEY_A1: return kKeyHome;
    case KEY_END: case KEY_SELECT: case KEY_C1: return kKeyEnd;
    // With nonl() in force the Enter key arrives as 13; a line feed is taken as Enter as well.
    case KEY_ENTER: case 10: case 13: return kKeyEnter;
    // Terminals differ in whether Backspace sends 8 or 127, so both count.
    case KEY_BACKSPACE: case 8: case 127: return kKeyBackspace;
    // ncurses reports a changed terminal size as a key, which the callers see as a request to
    // redraw.
    case KEY_RESIZE: return kKeyRedraw;
    default: break;
  }
  // Bytes pass through as they are, so a typed character outside ASCII arrives in UTF-8 as several
  // keys, one per call.
  if (c >= 0 && c <= 255) return c;
  return kKeyOther;
}

}  // namespace

char32_t cp437_to_unicode(unsigned char code) { return kCp437[code]; }

bool screen_start() {
  if (the_screen != nullptr) return true;
  // Must come before the codeset is asked for and before newterm, since both depend on the locale
  // set here.
  std::setlocale(LC_ALL, "");
  // Only the character set is the terminal's: numbers are read and printed
  // with a "." in every locale, as in batch runs.
  std::setlocale(LC_NUMERIC, "C");
  const char* codeset = nl_langinfo(CODESET);
  wide_glyphs = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  // newterm returns null when the terminal cannot be used, where initscr would end the program.
  the_screen = newterm(nullptr, stdout, stdin);
  if (the_screen == nullptr) return false;
  set_term(the_screen);
  has_colour = has_colors() && start_color() == OK;
  // Read only after start_color, which sets COLORS.
  few_colours = COLORS < 16;
  // Pairs belong to one curses screen, so those made before an earlier screen_end are forgotten.
  std::memset(pair_of, 0, sizeof(pair_of));
  next_pair = 1;
  key_pad = newpad(1, 1);
  if (key_pad == nullptr) {
    // newterm has already taken over the terminal, so this failure has to give it back.
    screen_end();
    return false;
  }
  keypad(key_pad, TRUE);
  // wgetch returns ERR after a quarter of a second without a key, and screen_read_key then waits
  // again.
  wtimeout(key_pad, 250);
  return true;
}

void screen_end() {
  if (the_screen == nullptr) return;
  endwin();
  the_screen = nullptr;  // the library's memory goes with the process
  // With no pad screen_read_key answers Escape, so a loop that runs until Escape still ends after
  // the screen is gone.
  key_pad = nullptr;
  std::fflush(stdout);
}

bool screen_active() { return the_screen != nullptr; }
int screen_lines() { return LINES; }
int screen_cols() { return COLS; }

void screen_set_modes() {
  // raw() delivers Ctrl-C and Ctrl-Z as keys instead of signals.
  raw();
  noecho();
  nonl();
  // Milliseconds that curses waits after an Escape byte for the rest of a key sequence. A slower
  // sequence is put together by screen_read_key.
  set_escdelay(50);
}

Win* win_new(int rows, int cols, int y, int x) {
  WINDOW* w = newwin(rows, cols, y, x);
  if (w != nullptr) {
    scrollok(w, FALSE);
    keypad(w, TRUE);
  }
  return wrap(w);
}

Win* win_sub(Win* parent, int rows, int cols, int y, int x) {
  if (parent == nullptr) return nullptr;
  // subwin shares the parent's cells, so drawing in either changes both. Its y and x count from
  // the screen's corner, not the parent's.
  WINDOW* w = subwin(W(parent), rows, cols, y, x);
  if (w != nullptr) scrollok(w, FALSE);
  return wrap(w);
}

Win* pad_new(int rows, int cols) {
  WINDOW* w = newpad(rows, cols);
  if (w != nullptr) scrollok(w, FALSE);
  return wrap(w);
}

void win_delete(Win* win) {
  if (win != nullptr) delwin(W(win));
}

// curses refuses a move that would put part of the window off the screen and leaves it where it
// was, so callers must fit the position first.
void win_move(Win* win, int y, int x) { mvwin(W(win), y, x); }
int win_rows(Win* win) { return getmaxy(W(win)); }
int win_cols(Win* win) { return getmaxx(W(win)); }
int win_y(Win* win) { return getbegy(W(win)); }
int win_x(Win* win) { return getbegx(W(win)); }

void win_fill(Win* win, int attr) {
  Look look = look_of(attr);
  wbkgdset(W(win), ' ' | look.attrs | COLOR_PAIR(look.pair));
  // Erasing now gives the blank cells the full look, bold or reverse included, before the
  // background is reduced to its colour.
  werase(W(win));
  // The library adds the background's attributes to everything written
  // later; keep only its colour, so that a bright fill (bold on 8 colours,
  // reverse without colour) does not brighten text written in other colours.
  wbkgdset(W(win), ' ' | COLOR_PAIR(look.pair));
  // Set after the background, which changes the current attribute too.
  wattr_set(W(win), look.attrs, look.pair, nullptr);
  wmove(W(win), 0, 0);
}

void win_set_attr(Win* win, int attr) {
  Look look = look_of(attr);
  wattr_set(W(win), look.attrs, look.pair, nullptr);
}

void win_put_text(Win* win, int y, int x, std::string_view text) {
  WINDOW* w = W(win);
  // A position outside the window is refused, and nothing is drawn.
  if (wmove(w, y, x) == ERR) return;
  Look look = current_look(w);
  // Cuts the text at the right edge, where curses would go on in the next row: from column 70 of
  // 78, 8 characters fit.
  int room = getmaxx(w) - x;
  for (unsigned char c : text) {
    if (room-- <= 0) break;
    put_code(w, c, look);
  }
}

void win_put_glyph(Win* win, int y, int x, int code) {
  WINDOW* w = W(win);
  if (wmove(w, y, x) == ERR) return;
  put_code(w, code, current_look(w));
}

namespace {

void draw_border(WINDOW* w, const Look& look, bool double_lines) {
  // The ACS characters used here are single lines, so double_lines makes no difference on this
  // path.
  if (!wide_glyphs) {
    chtype a = look.attrs | COLOR_PAIR(look.pair);
    wborder(w, ACS_VLINE | a, ACS_VLINE | a, ACS_HLINE | a, ACS_HLINE | a,
            ACS_ULCORNER | a, ACS_URCORNER | a, ACS_LLCORNER | a,
            ACS_LRCORNER | a);
    return;
  }
  // The order is vertical, horizontal, then the upper left, upper right, lower left and lower
  // right corners, as the wborder_set call below expects.
  static constexpr int kDouble[6] = {186, 205, 201, 187, 200, 188};
  static constexpr int kSingle[6] = {179, 196, 218, 191, 192, 217};
  const int* g = double_lines ? kDouble : kSingle;
  cchar_t cell[6];
  for (int i = 0; i < 6; ++i) {
    wchar_t text[2] = {static_cast<wchar_t>(kCp437[g[i]]), L'\0'};
    setcchar(&cell[i], text, look.attrs, look.pair, nullptr);
  }
  wborder_set(w, &cell[0], &cell[0], &cell[1], &cell[1], &cell[2], &cell[3],
              &cell[4], &cell[5]);
}

}  // namespace

void win_frame(Win* win, int attr, bool double_lines) {
  Look look = look_of(attr);
  WINDOW* w = W(win);
  // The library adds the window's current attribute to the frame's cells:
  // draw it in the frame's own, then give the window back its attribute.
  Look before = current_look(w);
  wattr_set(w, look.attrs, look.pair, nullptr);
  draw_border(w, look, double_lines);
  wattr_set(w, before.attrs, before.pair, nullptr);
}

void win_recolor(Win* win, int y, int x, int n, int attr) {
  Look look = look_of(attr);
  // Changes the look of n cells and leaves their characters, so a row can be highlighted without
  // writing its text again.
  mvwchgat(W(win), y, x, n, look.attrs, look.pair, nullptr);
}

void win_cursor(Win* win, int y, int x) { wmove(W(win), y, x); }

void win_scroll_up(Win* win) {
  // Scrolling is allowed for this one call only; left on, a character written in the last cell
  // would move the contents up.
  scrollok(W(win), TRUE);
  wscrl(W(win), 1);
  scrollok(W(win), FALSE);
}

// Marks every line as changed, so the next staging copies the whole window even where its contents
// are the same.
void win_touch(Win* win) { touchwin(W(win)); }
void win_stage(Win* win) { wnoutrefresh(W(win)); }

void pad_stage(Win* pad, int top, int screen_y, int screen_x, int screen_bottom,
               int screen_right) {
  pnoutrefresh(W(pad), top, 0, screen_y, screen_x, screen_bottom, screen_right);
}

void screen_update(int cursor_y, int cursor_x) {
  if (the_screen == nullptr) return;
  // Staging a window also sets the cursor position, so this comes after all staging and just
  // before doupdate, which leaves the cursor there.
  setsyx(cursor_y, cursor_x);
  doupdate();
}

void screen_beep() {
  if (the_screen != nullptr) beep();
}

namespace {

// The rest of an escape sequence whose first bytes the library did not take
// as a key (they came apart): "[" or "O", parameters, a final byte.
int finish_sequence() {
  int number = 0;
  // The limit of eight reads and the timeout on each keep a broken sequence from holding up the
  // keyboard.
  for (int i = 0; i < 8; ++i) {
    int c = wgetch(key_pad);
    if (c == ERR) return kKeyOther;
    if (c >= '0' && c <= '9') {
      number = number * 10 + (c - '0');
      continue;
    }
    // Skipped, so the digits on both sides run together. A final letter ignores the number:
    // "1;5A", sent for Up with Ctrl, is still Up.
    if (c == ';') continue;
    switch (c) {
      case 'A': return kKeyUp;
      case 'B': return kKeyDown;
      case 'C': return kKeyRight;
      case 'D': return kKeyLeft;
      case 'H': return kKeyHome;
      case 'F': return kKeyEnd;
      // A keypad in application mode sends Escape, O, M for its Enter key.
      case 'M': return kKeyEnter;
      case '~':
        if (number == 1 || number == 7) return kKeyHome;
        if (number == 4 || number == 8) return kKeyEnd;
        if (number == 5) return kKeyPageUp;
        if (number == 6) return kKeyPageDown;
        return kKeyOther;
      default:
        return kKeyOther;
    }
  }
  return kKeyOther;
}

}  // namespace

int screen_read_key() {
  if (key_pad == nullptr) return kKeyEscape;
  int c;
  while ((c = wgetch(key_pad)) == ERR) {
  }
  // A sequence that curses recognised comes as one key code, so 27 means that only the Escape byte
  // was taken.
  if (c != 27) return translate_key(c);
  // Escape alone, Alt with a letter (Escape followed by the letter), or a
  // key sequence that arrived in pieces.
  wtimeout(key_pad, 60);
  int next = wgetch(key_pad);
  int key = kKeyEscape;
  if (next == '[' || next == 'O') {
    key = finish_sequence();
  } else if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
    // Setting bit 0x20 makes a capital small, 'F' (0x46) becoming 'f' (0x66), so Alt works the
    // same with Shift.
    key = alt_key(static_cast<char>(next | 0x20));
  } else if (next != ERR) {
    // Puts the key back for the next call, so Escape quickly followed by a digit counts as two
    // keys.
    ungetch(next);
  }
  // Back to the longer wait for the next call; the short one is meant only for what follows an
  // Escape.
  wtimeout(key_pad, 250);
  return key;
}
