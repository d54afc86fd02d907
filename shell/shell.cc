/*
 * Runs the interactive menu shell as an endless loop that reads a key, moves a highlight along a
 * bar of five places and calls the handler of the chosen menu. Handlers share file-level state:
 * the file table, the two output or input names, the option marks and the window pointers. Setup
 * must go in order: state is reset, the screen library started, the exit and signal hooks
 * installed, windows made and drawn, then menus built. A run hides the panels, passes the table
 * and names to the analysis, and leaves the panels hidden until a menu opens or the window is
 * cleared. Leaving passes through restore_terminal, which puts the terminal back.
 */
#include "shell/shell.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "driver/driver.h"
#include "driver/output.h"
#include "nolt.h"
#include "shell/dialogs.h"
#include "shell/display.h"
#include "shell/file_editor.h"
#include "shell/menu.h"
#include "shell/output_window.h"
#include "driver/same_file.h"
#include "shell/screen.h"
#include "store/alloc.h"

namespace {

// The file panel starts at row 5 and is 16 rows high, so it ends on row 20; 21 lines is the least
// that holds it.
constexpr int kMinLines = 21;
constexpr int kMinCols = 80;
// One more than the length given to input_line, for the terminating zero.
constexpr int kNameSize = kMaxFileNameLength + 1;

constexpr int kFrameAttr = pc_attr(BLUE, BLACK);
constexpr int kTitleAttr = pc_attr(LIGHT_RED, BLACK);
constexpr int kTitleSelected = pc_attr(BLACK, RED);
constexpr int kBarAttr = pc_attr(GREEN, BLACK);
constexpr int kBarSelected = pc_attr(BLACK, GREEN);
constexpr int kPanelAttr = pc_attr(BLUE, CYAN);
constexpr int kListAttr = pc_attr(BLUE, LIGHT_GREY);
constexpr int kNameFieldAttr = pc_attr(MAGENTA, LIGHT_GREY);
constexpr int kTitleBoxFill = pc_attr(LIGHT_RED, LIGHT_GREY);
constexpr int kTitleBoxFrame = pc_attr(MAGENTA, LIGHT_GREY);
constexpr int kTitleTextFill = pc_attr(LIGHT_MAGENTA, LIGHT_GREY);
constexpr int kVersionAttr = pc_attr(BLUE, LIGHT_GREY);
constexpr int kCreditAttr = pc_attr(RED, LIGHT_GREY);
constexpr int kSmallBoxFrame = pc_attr(BLUE, LIGHT_GREY);
constexpr int kSmallBoxText = pc_attr(LIGHT_GREY, BLACK);

// Four slots of 17 columns take columns 1 to 68 of the 70-column menu bar. Drawing, recolouring
// and the pull-down position all use this width, so they must change together.
constexpr int kSlotWidth = 17;
constexpr const char* kBarLabels[4] = {"File", "Options", "Run", "Special"};
constexpr const char* kCredits[3] = {
    "A checker for QUARL rule files,",
    "written by the NOLT developers.",
    "Any key returns to the menus.",
};

// A name box: the trace-file or the definition-file box with its field.
struct NameBox {
  Win* box = nullptr;
  // A separate window laid over the box, not a sub-window of it, so the two are shown, hidden and
  // deleted as a pair.
  Win* field = nullptr;
  int row = 0;
  const char* label = nullptr;
};

// The shell's own state.
FileTable files;
char definition_name[kNameSize];
char trace_name[kNameSize];
// Element item - 1 holds the mark of an Options item. It is kept apart from the setting itself, so
// a change must update both.
bool marks[8];
bool options_first_open = true;
int selection = 1;    // 0 title cell, 1 File, 2 Options, 3 Run, 4 Special
// Starts at -1, which colour_place ignores, so the first move_highlight has no old place to clear.
int highlighted = -1; // the place drawn highlighted

Win* top_bar = nullptr;
Win* title_cell = nullptr;
Win* menu_bar = nullptr;
Win* left_border = nullptr;
Win* right_border = nullptr;
Win* bottom_line = nullptr;
Win* panel = nullptr;
Win* list_area = nullptr;
Win* title_box = nullptr;
Win* title_text = nullptr;
Win* memory_box = nullptr;
Win* debug_box = nullptr;
NameBox trace_box{nullptr, nullptr, 5, "Name of the Dribble File "};
NameBox definition_box{nullptr, nullptr, 13, "Name of Defrelation File "};

Menu* bar_menu = nullptr;
Menu* file_menu = nullptr;
Menu* options_menu = nullptr;
Menu* special_menu = nullptr;

// Position of the dribble entry in kFile, counted from 1. Reordering that table means changing
// this number too.
constexpr int kDribbleItem = 5;

// ---- Restoring the terminal -------------------------------------------

void restore_terminal() {
  // This function can run more than once in a single exit, first called directly and then through
  // atexit, so its steps must tolerate repetition. The sink is removed before the screen ends, so
  // that later text is not sent to windows that are gone.
  dribble_close();
  set_output_sink(nullptr);
  screen_end();
  run.batch_mode = 1;  // whatever follows goes to standard output
}

// Before a fatal end: the message shown last was in the window; it is
// printed again on the restored terminal.
void fatal_restore() {
  // Both values are taken before restore_terminal, because ending the screen changes the first.
  // When the screen was not active nothing is printed again.
  bool was_active = screen_active();
  std::string message = last_output();
  restore_terminal();
  if (was_active && !message.empty()) {
    std::fwrite(message.data(), 1, message.size(), stdout);
    if (message.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

void at_exit_restore() { restore_terminal(); }

void on_signal(int) {
  restore_terminal();
  _exit(1);
}

void catch_signals() {
  const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int sig : kSignals) std::signal(sig, on_signal);
}

[[noreturn]] void give_up_start(const char* why) {
  // The terminal is restored before the message is printed, so the text lands on the ordinary
  // screen and stays readable.
  restore_terminal();
  std::fprintf(stderr, "nolt: %s\n", why);
  std::exit(1);
}

// ---- Drawing -------------------------------------------------------------

void draw_top_bar() {
  // This fill also blanks the title cell and menu bar, which share these cells, so it must run
  // before those two are drawn.
  win_fill(top_bar, kFrameAttr);
  win_put_glyph(top_bar, 0, 0, 201);
  win_put_glyph(top_bar, 1, 0, 186);
  win_put_glyph(top_bar, 2, 0, 199);
  for (int x = 1; x < 79; ++x) {
    // Column 8 gets its own glyphs in both rules, where the divider on row 1 meets them. The
    // divider parts the title cell in columns 1 to 7 from the menu bar, which starts at column 9.
    win_put_glyph(top_bar, 0, x, x == 8 ? 209 : 205);
    win_put_glyph(top_bar, 2, x, x == 8 ? 193 : 196);
  }
  win_put_glyph(top_bar, 1, 8, 179);
  win_put_glyph(top_bar, 0, 79, 187);
  win_put_glyph(top_bar, 1, 79, 186);
  win_put_glyph(top_bar, 2, 79, 182);
}

void draw_side_borders() {
  for (Win* border : {left_border, right_border}) {
    win_fill(border, kFrameAttr);
    for (int y = 0; y < win_rows(border); ++y) win_put_glyph(border, y, 0, 186);
  }
}

void draw_bottom_line() {
  win_fill(bottom_line, kFrameAttr);
  win_put_glyph(bottom_line, 0, 0, 200);
  for (int x = 1; x < 79; ++x) win_put_glyph(bottom_line, 0, x, 205);
  win_put_glyph(bottom_line, 0, 79, 188);
}

void draw_title_cell() {
  win_fill(title_cell, kTitleAttr);
  win_put_text(title_cell, 0, 1, "NOLT");
}

void draw_menu_bar() {
  win_fill(menu_bar, kBarAttr);
  for (int k = 0; k < 4; ++k) {
    int length = static_cast<int>(std::strlen(kBarLabels[k]));
    // Centres the label in its slot. "File" has 4 letters, so it starts at 1 + 0 + (17 - 4) / 2 =
    // 7; "Options" starts at 1 + 17 + 5 = 23.
    win_put_text(menu_bar, 0, 1 + kSlotWidth * k + (kSlotWidth - length) / 2,
                 kBarLabels[k]);
  }
}

// Place 0 is the title cell and 1 to 4 are menu slots; other values do nothing. Place 4 covers
// columns 52 to 68 of the bar.
void colour_place(int place, bool selected) {
  if (place == 0) {
    win_recolor(title_cell, 0, 0, 7, selected ? kTitleSelected : kTitleAttr);
  } else if (place >= 1 && place <= 4) {
    win_recolor(menu_bar, 0, 1 + kSlotWidth * (place - 1), kSlotWidth,
                selected ? kBarSelected : kBarAttr);
  }
}

void move_highlight() {
  // The old place is cleared first, so that when both are the same place it still ends up
  // highlighted.
  colour_place(highlighted, false);
  colour_place(selection, true);
  highlighted = selection;
}

void draw_panel() {
  win_fill(panel, kPanelAttr);
  win_frame(panel, kPanelAttr, true);
  win_put_text(panel, 1, 1, "            List of Files");
  win_fill(list_area, kListAttr);
  win_frame(list_area, kPanelAttr, false);
  draw_file_rows();
}

// The text must fit between the frame columns. The memory line is 10 characters plus an 8-digit
// field, exactly the 18 inner columns of its 20-column box.
void draw_small_box(Win* box, const char* text) {
  win_fill(box, kTitleBoxFill);
  win_frame(box, kSmallBoxFrame, false);
  win_set_attr(box, kSmallBoxText);
  win_put_text(box, 1, 1, text);
}

void draw_title_box() {
  win_fill(title_box, kTitleBoxFill);
  win_frame(title_box, kTitleBoxFrame, true);
  win_fill(title_text, kTitleTextFill);
  win_set_attr(title_text, kVersionAttr);
  win_put_text(title_text, 2, 2, "NOLT   Version 1.1   10/28/88");
  win_set_attr(title_text, kCreditAttr);
  for (int i = 0; i < 3; ++i) win_put_text(title_text, 4 + i, 2, kCredits[i]);
  // This text is constant, so one drawing at start-up is enough; the memory box is drawn anew at
  // each showing because its number changes.
  draw_small_box(debug_box, "Debug On");
}

// ---- Name boxes ----------------------------------------------------------

bool make_name_box(NameBox& nb, const char* name) {
  // Four rows: frame, label, field, frame. That is why the field goes at row + 2, one column in
  // from the box.
  nb.box = win_new(4, 28, nb.row, 50);
  nb.field = nb.box ? win_new(1, 26, nb.row + 2, 51) : nullptr;
  // Reached when either window could not be made. The box pointer is reset, so the other name-box
  // functions treat the box as absent.
  if (nb.field == nullptr) {
    win_delete(nb.box);
    nb.box = nullptr;
    return false;
  }
  win_fill(nb.box, kPanelAttr);
  win_frame(nb.box, kPanelAttr, true);
  win_put_text(nb.box, 1, 1, nb.label);
  win_fill(nb.field, kNameFieldAttr);
  std::string shown(name);
  // 23 characters and three dots fill the 26-column field exactly. Just the display is cut; the
  // stored name stays whole.
  if (shown.size() > 23) shown = shown.substr(0, 23) + "...";
  win_put_text(nb.field, 0, 0, shown);
  // The box goes up before the field, which has to lie on top of it; hiding goes the other way
  // round.
  show_window(nb.box);
  show_window(nb.field);
  return true;
}

void remove_name_box(NameBox& nb) {
  // Noted before hiding, which would change the answer. A box that was not on show gives a message
  // but is still deleted.
  bool shown = is_shown(nb.box) && is_shown(nb.field);
  hide_window(nb.field);
  hide_window(nb.box);
  if (!shown) message_box("ERROR in DEL", ALIGN_CENTRE, false, false);
  win_delete(nb.field);
  win_delete(nb.box);
  // Null pointers mark the box as absent, which hide_name_box and show_name_box test before
  // touching it.
  nb.box = nullptr;
  nb.field = nullptr;
}

void hide_name_box(NameBox& nb) {
  if (nb.box == nullptr) return;
  hide_window(nb.field);
  hide_window(nb.box);
}

void show_name_box(NameBox& nb) {
  if (nb.box == nullptr) return;
  show_window(nb.box);
  show_window(nb.field);
}

// The file list panel and the name boxes that exist, shown if they are not.
void show_panels() {
  show_window(panel);
  show_window(list_area);
  show_name_box(trace_box);
  show_name_box(definition_box);
}

// ---- Refusing to overwrite inputs ------------------------------------------

bool names_rule_file(const char* name) {
  // An empty table gives false, so with no files listed no name is refused on this ground.
  for (int i = 0; i < files.count; ++i)
    if (same_file(name, files.names[i])) return true;
  return false;
}

void refuse(const char* what, const char* name, const char* clash) {
  std::string text = "ERROR: " + std::string(what) + " \"" + name + "\"\nis " + clash +
                     ";\nit is not written.";
  message_box(text, ALIGN_LEFT, true, false);
}

// Why an output file of this name would replace something, or nullptr.
const char* output_clash(const char* name, bool is_dribble) {
  if (names_rule_file(name)) return "a rule file of the list";
  if (settings.analyze_trace && same_file(name, trace_name)) return "the trace file";
  if (is_dribble && settings.create_definitions && same_file(name, definition_name))
    return "the definition file";
  if (!is_dribble && dribble_is_open() && same_file(name, dribble_name().c_str()))
    return "the dribble file";
  return nullptr;
}

// ---- Exit ----------------------------------------------------------------

void delete_windows() {
  hide_all_windows();
  // Sub-windows come before the window whose cells they share: the title cell and menu bar precede
  // the top bar. Keep that order when adding windows.
  Win** all[] = {&title_cell, &menu_bar,  &top_bar,    &left_border, &right_border,
                 &bottom_line, &list_area, &panel,      &title_text,  &title_box,
                 &memory_box,  &debug_box, &trace_box.field, &trace_box.box,
                 &definition_box.field, &definition_box.box};
  for (Win** w : all) {
    win_delete(*w);
    *w = nullptr;
  }
  output_end();
}

void release_menus() {
  for (Menu** m : {&bar_menu, &file_menu, &options_menu, &special_menu}) {
    release_menu(*m);
    *m = nullptr;
  }
}

int16_t exit_nolt(int) {
  // An answer other than 1 goes back to the menus with nothing changed.
  if (message_box("\nWARNING!\n\nDo you really want to\nExit NOLT?", ALIGN_CENTRE,
                  false, true) != 1)
    return 0;
  dribble_close();
  settings.memory_trace = 0;  // no trace lines into a closing window
  // Menus and windows are released while the screen library still runs; restore_terminal ends it
  // afterwards.
  release_menus();
  delete_windows();
  restore_terminal();
  std::exit(1);
}

// ---- File menu -------------------------------------------------------------

int16_t dribble_switch(int item) {
  if (dribble_is_open()) {
    // The label names what choosing the item will do next, so it is the opposite of the present
    // state. "On " keeps its trailing blank to cover the three letters of "Off".
    menu_rewrite_tail(file_menu, item, "On ");
    dribble_close();
    return 0;
  }
  // Changed before the name is asked for, so each way out without an open dribble below has to put
  // "On " back.
  menu_rewrite_tail(file_menu, item, "Off");
  char name[kNameSize];
  if (input_line("Enter The File Name", name, kMaxFileNameLength) == nullptr) {
    menu_rewrite_tail(file_menu, item, "On ");
    return 0;
  }
  if (const char* clash = output_clash(name, true)) {
    menu_rewrite_tail(file_menu, item, "On ");
    refuse("dribble file", name, clash);
    return 0;
  }
  if (!dribble_open(name)) {
    menu_rewrite_tail(file_menu, item, "On ");
    return -1;
  }
  return 0;
}

// ---- Options menu ----------------------------------------------------------

int16_t* option_setting(int item) {
  // The numbers are positions in kOptions counted from 1. flip_option and set_option use the
  // result unchecked, so they may be called with 1 to 8 and nothing else.
  switch (item) {
    case 1: return &settings.verbose;
    case 2: return &settings.cross_reference;
    case 3: return &settings.style_warnings;
    case 4: return &settings.show_summaries;
    case 5: return &settings.verify_with_defrelations;
    case 6: return &settings.show_external_summary;
    case 7: return &settings.create_definitions;
    case 8: return &settings.analyze_trace;
  }
  return nullptr;
}

void flip_option(int item) {
  int16_t* setting = option_setting(item);
  *setting = *setting == 1 ? 0 : 1;
  // The mark is flipped by itself rather than computed from the setting, so the two must agree
  // beforehand; open_options sees to this for the options that start on.
  marks[item - 1] = !marks[item - 1];
  menu_set_mark(options_menu, item, marks[item - 1]);
}

void set_option(int item, int16_t value) {
  *option_setting(item) = value;
  // Unlike flip_option, this derives the mark from the value, so it also brings a mark that
  // disagreed back into line.
  marks[item - 1] = value != 0;
  menu_set_mark(options_menu, item, marks[item - 1]);
}

int16_t plain_option(int item) {
  flip_option(item);
  return 0;
}

int16_t verify_option(int item) {
  // Blocks just the step from off to on; switching off is always allowed. definition_option makes
  // the mirrored test, so the two options cannot both be on.
  if (settings.verify_with_defrelations == 0 && settings.create_definitions == 1) {
    message_box("Incompatible with CREATE_DEFRELS option", ALIGN_CENTRE, false, false);
    return 0;
  }
  flip_option(item);
  return 0;
}

// A string of digits with a value of at most 32767, or -1.
int parse_maximum(const char* text) {
  long value = 0;
  if (text[0] == '\0') return -1;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    // Tested after each digit, so value cannot overflow however long the text is. For "32768" the
    // last step gives 3276 * 10 + 8 = 32768 and the answer is -1. Signs and blanks are refused as
    // well.
    if (value > 32767) return -1;
  }
  return static_cast<int>(value);
}

// Asks whether to change max_field_values; false when the user gave up.
bool ask_maximum() {
  std::string question = format_text(
      "\nWould you like to change \nthe max. number of literal values?\ndefault is %d",
      settings.max_field_values);
  // Declining the change counts as success: the present maximum stays and true is returned.
  if (message_box(question, ALIGN_CENTRE, false, true) != 1) return true;
  char answer[10];
  for (;;) {
    if (input_line("Enter the maximum number. The number must be between 0 and 32767",
                   answer, 9) == nullptr)
      return false;
    int value = parse_maximum(answer);
    // An unusable answer, an empty one included, falls through and the question is asked again.
    if (value >= 0) {
      settings.max_field_values = static_cast<int16_t>(value);
      return true;
    }
  }
}

int16_t definition_option(int item) {
  // Choosing the item while it is on switches it off and drops both the box and the name.
  if (settings.create_definitions == 1) {
    set_option(item, 0);
    remove_name_box(definition_box);
    definition_name[0] = '\0';
    return 0;
  }
  // Verification is on from the start, so it has to be switched off before a definition file can
  // be asked for.
  if (settings.verify_with_defrelations == 1) {
    message_box("Incompatible with CHECK_DEFRELS option ", ALIGN_CENTRE, false, false);
    return 0;
  }
  if (input_line("Enter the file name for defrelations", definition_name,
                 kMaxFileNameLength) == nullptr)
    return 0;
  if (const char* clash = output_clash(definition_name, false)) {
    refuse("definition file", definition_name, clash);
    definition_name[0] = '\0';
    return 0;
  }
  int16_t previous = settings.max_field_values;
  if (!ask_maximum()) {
    settings.max_field_values = previous;
    definition_name[0] = '\0';
    return 0;
  }
  if (!make_name_box(definition_box, definition_name)) {
    definition_name[0] = '\0';
    return -1;
  }
  // Done last, so the option is on only once the name is accepted and its box is showing. The
  // failure paths above leave it off.
  set_option(item, 1);
  return 0;
}

int16_t trace_option(int item) {
  if (settings.analyze_trace == 1) {
    set_option(item, 0);
    remove_name_box(trace_box);
    trace_name[0] = '\0';
    return 0;
  }
  // The trace is an input, so no output_clash test is made here; run_files compares an open
  // dribble with this name before the analysis.
  if (input_line("Enter the name of the trace file ", trace_name, kMaxFileNameLength) ==
      nullptr)
    return -1;
  if (!make_name_box(trace_box, trace_name)) {
    trace_name[0] = '\0';
    return -1;
  }
  set_option(item, 1);
  return 0;
}

// ---- Special menu ----------------------------------------------------------

int16_t paging_switch(int item) {
  set_paging(!paging());
  // As with the dribble item, the label offers the opposite of the state just set.
  menu_rewrite_tail(special_menu, item, paging() ? "Off" : "On ");
  return 0;
}

int16_t clear_window(int) {
  clear_output();
  // A run leaves the panels hidden; this brings them back over the emptied window.
  show_panels();
  redraw_screen();
  return 0;
}

// ---- Run and the title box ---------------------------------------------------

int16_t run_files(int) {
  // Uncovers the output window, with each field and the list area hidden before the window beneath
  // it.
  hide_name_box(trace_box);
  hide_name_box(definition_box);
  hide_window(list_area);
  hide_window(panel);
  update_screen();
  if (dribble_is_open()) {
    // Copied because the name is still needed in the message after dribble_close.
    std::string name = dribble_name();
    // The check is repeated because rule files, a trace or a definition file may have been chosen
    // after the dribble was opened. On a clash only the dribble stops; the analysis goes on.
    if (const char* clash = output_clash(name.c_str(), true)) {
      dribble_close();
      menu_rewrite_tail(file_menu, kDribbleItem, "On ");
      emit_text(format_text("\nERROR: dribble file \"%s\" is %s; dribbling stopped.\n",
                            name.c_str(), clash));
    }
  }
  // A name is passed only when its option is on and the name is not empty; otherwise the analysis
  // gets nullptr.
  run_analysis(files.count, files,
               settings.create_definitions && definition_name[0] ? definition_name : nullptr,
               settings.analyze_trace && trace_name[0] ? trace_name : nullptr);
  // With a null argument fflush flushes all open output streams, so the dribble file is up to date
  // on disk between runs.
  if (dribble_is_open()) std::fflush(nullptr);
  update_screen();
  screen_update(3, 1);
  return 0;
}

void show_title_box() {
  win_set_attr(memory_box, kSmallBoxText);
  draw_small_box(memory_box, format_text("Mem Used: %8ld", static_cast<long>(mem_current())).c_str());
  // Remembered before the key is read, because Ctrl-D flips memory_trace. Hiding must match what
  // was shown, and the new state appears the next time the box opens.
  bool debug_shown = settings.memory_trace != 0;
  show_window(title_box);
  show_window(title_text);
  show_window(memory_box);
  if (debug_shown) show_window(debug_box);
  redraw_screen();
  int key = screen_read_key();
  if (key == ctrl_key('D')) settings.memory_trace = settings.memory_trace ? 0 : 1;
  hide_window(title_box);
  hide_window(title_text);
  hide_window(memory_box);
  if (debug_shown) hide_window(debug_box);
  redraw_screen();
}

// ---- The menus -------------------------------------------------------------

int16_t open_menu(Menu* menu, int slot) {
  show_panels();
  // The bar begins at screen column 9 and its first slot one column further, hence 10. Slots count
  // from 0, so Special, slot 3, opens at column 61.
  pull_down(menu, 2, 10 + kSlotWidth * slot);
  return 0;
}

int16_t open_file(int) { return open_menu(file_menu, 0); }

int16_t open_options(int) {
  if (options_first_open) {
    // reset_state turns these two settings on but leaves their marks clear. Setting them once here
    // makes the marks agree before the user can flip them; a run before that already uses the
    // settings.
    set_option(3, 1);
    set_option(5, 1);
    options_first_open = false;
  }
  return open_menu(options_menu, 1);
}

int16_t open_special(int) { return open_menu(special_menu, 3); }

bool make_menus() {
  // Order matters in these tables: bar entries match selection 1 to 4, File entries match
  // kDribbleItem, and Options entries match option_setting. The last three characters of the
  // dribble and paging labels are the part that gets rewritten.
  static const MenuEntry kBar[] = {
      {"File", open_file}, {"Options", open_options}, {"Run", run_files},
      {"Special", open_special}};
  static const MenuEntry kFile[] = {
      {"Add File", add_files},
      {"Remove File", remove_files},
      {"Move To The Top", move_file_to_top},
      {"Move To The Bottom", move_file_to_bottom},
      {"Dribble On ", dribble_switch},
      {"Exit Nolt", exit_nolt}};
  static const MenuEntry kOptions[] = {
      {" Be Verbose", plain_option},
      {" Cross Reference Relations", plain_option},
      {" Style Warning and Analysis", plain_option},
      {" Rule/Deffact Summaries", plain_option},
      {" Verify Rules with Defrelations", verify_option},
      {" Cross Reference User Function", plain_option},
      {" Create Definition File", definition_option},
      {" Check Quarl Trace File", trace_option}};
  static const MenuEntry kSpecial[] = {{"--More-- Option On ", paging_switch},
                                          {"Clear NOLT Win", clear_window}};
  bar_menu = make_menu(kMenuBar, 4, kBar);
  file_menu = make_menu(kPullDown, 6, kFile);
  options_menu = make_menu(kPullDown, 8, kOptions);
  special_menu = make_menu(kPullDown, 2, kSpecial);
  return bar_menu && file_menu && options_menu && special_menu;
}

// ---- Start-up --------------------------------------------------------------

void reset_state() {
  files = FileTable();
  definition_name[0] = '\0';
  trace_name[0] = '\0';
  settings.show_summaries = 0;
  settings.cross_reference = 0;
  settings.show_external_summary = 0;
  settings.verbose = 0;
  settings.create_definitions = 0;
  settings.memory_trace = 0;
  settings.analyze_trace = 0;
  settings.style_warnings = 1;
  settings.verify_with_defrelations = 1;
}

bool make_windows(int lines) {
  top_bar = win_new(3, 80, 0, 0);
  title_cell = win_sub(top_bar, 1, 7, 1, 1);
  menu_bar = win_sub(top_bar, 1, 70, 1, 9);
  // The borders fill the rows between the top bar and the bottom line: with 25 lines they are 21
  // high, on rows 3 to 23, and the bottom line is row 24.
  left_border = win_new(lines - 4, 1, 3, 0);
  right_border = win_new(lines - 4, 1, 3, 79);
  bottom_line = win_new(1, 80, lines - 1, 0);
  panel = win_new(16, 47, 5, 2);
  list_area = win_new(13, 43, 7, 5);
  title_box = win_new(14, 36, 5, 21);
  title_text = win_new(12, 34, 6, 22);
  // This box and the debug box sit side by side on rows 14 to 16 inside the title box, in columns
  // 36 to 55 and 24 to 33.
  memory_box = win_new(3, 20, 14, 36);
  debug_box = win_new(3, 10, 14, 24);
  Win* all[] = {top_bar, title_cell, menu_bar, left_border, right_border, bottom_line,
                panel,   list_area,  title_box, title_text, memory_box,  debug_box};
  for (Win* w : all)
    if (w == nullptr) return false;
  return output_start(lines, bottom_line);
}

void build_screen() {
  if (!screen_start()) give_up_start("the screen cannot be set up on this terminal.");
  // Registered once the screen has started, so that each later exit, the failures below included,
  // restores the terminal.
  std::atexit(at_exit_restore);
  set_fatal_hook(fatal_restore);
  catch_signals();
  int lines = screen_lines();
  int cols = screen_cols();
  // The size is known only after the screen has started. No windows exist yet, so there is nothing
  // to delete on this path.
  if (lines < kMinLines || cols < kMinCols) {
    std::string why = format_text(
        "the menu shell needs a terminal of at least %d columns and %d lines; "
        "this one has %d columns and %d lines.",
        kMinCols, kMinLines, cols, lines);
    give_up_start(why.c_str());
  }
  if (!make_windows(lines)) {
    delete_windows();
    give_up_start("the windows of the menu shell cannot be made.");
  }
  // Hands over the table and windows before draw_panel asks for the file rows to be drawn.
  attach_file_editor(&files, panel, list_area);
  draw_top_bar();
  draw_title_cell();
  draw_menu_bar();
  draw_side_borders();
  draw_bottom_line();
  draw_panel();
  draw_title_box();
  Win* fixed[] = {top_bar, title_cell, menu_bar, left_border, right_border, bottom_line};
  set_fixed_windows(fixed, 6);
  show_window(panel);
  show_window(list_area);
  if (!make_menus()) {
    release_menus();
    delete_windows();
    give_up_start("the menus of the menu shell cannot be made.");
  }
  install_output_sink();
  move_highlight();
  screen_set_modes();
}

void act_on_key(int key) {
  switch (key) {
    case kKeyLeft:
    case ctrl_key('B'):
      // The arrows change the selection and nothing more; the loop in run_shell sees the
      // difference and redraws. Left from 0 wraps to 4, and right from 4 wraps to 0.
      selection = selection == 0 ? 4 : selection - 1;
      return;
    case kKeyRight:
    case ctrl_key('F'):
      selection = selection == 4 ? 0 : selection + 1;
      return;
    case kKeyEnter:
      if (selection == 0) {
        show_title_box();
      } else {
        // Entries count from 0 and selection from 1, with 0 taken by the title cell, hence the
        // subtraction.
        bar_menu->items[selection - 1].handler(selection);
      }
      return;
    case alt_key('f'): selection = 1; break;
    case alt_key('o'): selection = 2; break;
    case alt_key('r'): selection = 3; break;
    case alt_key('s'): selection = 4; break;
    // The keyboard raises no signals in the shell's modes, so Ctrl-C arrives here as a key and
    // leads to the same question as the Exit item.
    case ctrl_key('C'):
      selection = 1;
      move_highlight();
      redraw_screen();
      exit_nolt(6);
      return;
    case kKeyRedraw: redraw_screen(); return;
    case kKeyUp: case ctrl_key('P'): scroll_output(SCROLL_BACK, 1); return;
    case kKeyDown: case ctrl_key('N'): scroll_output(SCROLL_FORWARD, 1); return;
    case kKeyPageUp: scroll_output(SCROLL_BACK, 21); return;
    case kKeyPageDown: scroll_output(SCROLL_FORWARD, 21); return;
    case kKeyHome: scroll_output(SCROLL_FIRST, 0); return;
    case kKeyEnd: scroll_output(SCROLL_LAST, 0); return;
    default: screen_beep(); return;
  }
  // An Alt key: select the menu, then open or run it.
  move_highlight();
  redraw_screen();
  bar_menu->items[selection - 1].handler(selection);
}

}  // namespace

void run_shell() {
  reset_state();
  build_screen();
  // Needed because build_screen already made highlighted equal to selection, so the loop would not
  // draw the first screen itself.
  redraw_screen();
  // There is no way out of this loop by returning; the shell ends through exit_nolt, a signal or a
  // fatal error.
  for (;;) {
    if (selection != highlighted) {
      move_highlight();
      redraw_screen();
    }
    act_on_key(screen_read_key());
  }
}
