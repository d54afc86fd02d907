/*
 * Draws text into a pad, taking the position of each character from the model and copying the text
 * to the dribble file when one is open. Text comes through the sink or by direct calls and ends in
 * write_output, which hands each finished line to end_line. That updates the screen, waits for a
 * key when a pause is due, and scrolls the pad when its last row was in use. The pad, the model
 * and the dribble file are shared file-wide, and output_start must set up the pad before it can be
 * drawn on.
 */
#include "shell/output_window.h"

#include <cstdio>

#include "driver/output.h"
#include "shell/display.h"
#include "shell/screen.h"

namespace {

constexpr int kTextAttr = pc_attr(CYAN, BLACK);
constexpr int kErrorAttr = pc_attr(LIGHT_RED, BLACK);
constexpr int kWarningAttr = pc_attr(YELLOW, BLACK);
constexpr int kMoreAttr = pc_attr(LIGHT_GREEN, BLACK);
constexpr int kFrameAttr = pc_attr(BLUE, BLACK);
constexpr char kMore[] = " -- More -- ";
constexpr int kMoreColumn = 34;

Win* pad = nullptr;
Win* bottom = nullptr;
int screen_rows = 25;
OutputModel model(21);
bool paging_on = false;
FILE* dribble = nullptr;
std::string dribble_file_name;
std::string last_text;  // the last piece of text or diagnostic shown
constexpr size_t kLastTextLimit = 4096;

// Both parts together are held to kLastTextLimit characters, the first taking precedence. The
// subtraction cannot go below 0, because the first part was already cut to that limit.
void remember(std::string_view first, std::string_view second) {
  last_text.assign(first.substr(0, kLastTextLimit));
  last_text.append(second.substr(0, kLastTextLimit - last_text.size()));
}

void pause_output() {
  win_set_attr(bottom, kMoreAttr);
  win_put_text(bottom, 0, kMoreColumn, kMore);
  update_screen();
  screen_read_key();
  win_set_attr(bottom, kFrameAttr);
  // The prompt is 12 characters long with its blanks; the double line drawn over it restores the
  // frame.
  for (int x = kMoreColumn; x < kMoreColumn + 12; ++x)
    win_put_glyph(bottom, 0, x, GLYPH_DHLINE);
  update_screen();
}

void end_line() {
  // Asked before the model moves on, so the pause comes while the finished line is still the
  // current one.
  if (model.pause_due(paging_on)) {
    pause_output();
  } else {
    update_screen();
  }
  if (model.end_line()) {
    // The model's row stays on the last line in this case, so the pad moves up instead and its
    // last line is blanked for the new text.
    win_scroll_up(pad);
    win_set_attr(pad, kTextAttr);
    win_put_text(pad, kPadLines - 1, 0, std::string(kPadColumns, ' '));
  }
  win_cursor(pad, model.row(), 0);
}

void dribble_write(std::string_view text) {
  if (dribble != nullptr) std::fwrite(text.data(), 1, text.size(), dribble);
}

class WindowSink : public OutputSink {
 public:
  // The leading :: picks the free function; without it the member would call itself without end.
  void output_text(std::string_view text) override { ::output_text(text); }
  void output_message(std::string_view header, std::string_view body) override {
    ::output_message(header, body);
  }
};

WindowSink window_sink;

}  // namespace

bool output_start(int lines, Win* bottom_line) {
  pad = pad_new(kPadLines, kPadColumns);
  if (pad == nullptr) return false;
  bottom = bottom_line;
  screen_rows = lines;
  model = OutputModel(lines - 4);
  win_fill(pad, kTextAttr);
  return true;
}

void output_end() {
  win_delete(pad);
  pad = nullptr;
}

void output_text(std::string_view text) {
  remember(text, {});
  write_output(text);
  dribble_write(text);
}

void output_message(std::string_view header, std::string_view body) {
  remember(header, body);
  // The second character of the header chooses the colour. A header with another letter there is
  // remembered and goes to the dribble file, but is not drawn.
  if (header.size() > 1 && header[1] == 'E') {
    win_set_attr(pad, kErrorAttr);
    write_output(header);
  } else if (header.size() > 1 && header[1] == 'W') {
    win_set_attr(pad, kWarningAttr);
    write_output(header);
  }
  win_set_attr(pad, kTextAttr);
  write_output(body);
  dribble_write(header);
  dribble_write(body);
}

void write_output(std::string_view text) {
  if (pad == nullptr) return;
  for (char c : text) {
    // Each of the two characters ends a line, so a carriage return followed by a line feed ends
    // two.
    if (c == '\n' || c == '\r') {
      end_line();
      continue;
    }
    win_put_glyph(pad, model.row(), model.column(), static_cast<unsigned char>(c));
    if (model.advance_column()) end_line();
  }
}

void scroll_output(ScrollDirection direction, int lines) {
  if (!model.scroll(direction, lines)) {
    screen_beep();
    return;
  }
  update_screen();
}

void clear_output() {
  win_fill(pad, kTextAttr);
  model.clear();
}

void output_stage(bool touch) {
  if (pad == nullptr) return;
  if (touch) win_touch(pad);
  pad_stage(pad, model.top(), 3, 1, screen_rows - 2, kPadColumns);
}

bool output_cursor(int* y, int* x) {
  if (!model.row_in_view()) return false;
  *y = 3 + model.row() - model.top();
  *x = 1 + model.column();
  return true;
}

void set_paging(bool on) { paging_on = on; }
bool paging() { return paging_on; }

bool dribble_open(const char* name) {
  // The old file is closed first, so after a failed open no dribble file is open and the name is
  // empty.
  dribble_close();
  dribble = std::fopen(name, "w");
  if (dribble == nullptr) return false;
  dribble_file_name = name;
  return true;
}

void dribble_close() {
  if (dribble != nullptr) std::fclose(dribble);
  dribble = nullptr;
  dribble_file_name.clear();
}

bool dribble_is_open() { return dribble != nullptr; }
const std::string& dribble_name() { return dribble_file_name; }
const std::string& last_output() { return last_text; }

void install_output_sink() { set_output_sink(&window_sink); }
