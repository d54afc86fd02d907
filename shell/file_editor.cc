/*
 * Lets the user add, delete and reorder names in a file table through a panel of two windows, the
 * frame carrying the marker and the area carrying the names. attach_file_editor must run first,
 * since everything else works through the three pointers it stores. Rows count from 1, so row r
 * shows names[r - 1], and row count + 1 is where a new name is typed. Each change goes to the
 * table first and the rows are then redrawn from it.
 */
#include "shell/file_editor.h"

#include <cstring>
#include <string>
#include <string_view>

#include "shell/dialogs.h"
#include "shell/display.h"
#include "shell/file_list.h"
#include "shell/screen.h"
#include "store/alloc.h"

namespace {

constexpr int kPanelAttr = pc_attr(BLUE, CYAN);
constexpr int kListAttr = pc_attr(BLUE, LIGHT_GREY);
constexpr int kRowWidth = 40;
constexpr size_t kBufferSize = kMaxFileNameLength + 1;

FileTable* files = nullptr;
Win* frame = nullptr;
Win* area = nullptr;

void erase_row(int row) {
  win_set_attr(area, kListAttr);
  win_put_text(area, row, 1, std::string(kRowWidth, ' '));
}

void draw_row(int row) {
  erase_row(row);
  // A row past the last name stays blank, which is how vacated rows get cleared.
  if (row >= 1 && row <= files->count) win_put_text(area, row, 1, files->names[row - 1]);
}

void draw_marker(int row, bool on) {
  win_set_attr(frame, kPanelAttr);
  if (on) {
    win_put_glyph(frame, row + 2, 1, GLYPH_RIGHT_ARROW);
  } else {
    win_put_text(frame, row + 2, 1, " ");
  }
}

// Puts the terminal cursor where the list area's cursor is (the marker's row,
// after the characters typed so far), so that typing shows where it goes.
void show_cursor(int row, int column) {
  screen_update(win_y(area) + row, win_x(area) + column);
}

void move_marker(int* marker, int row) {
  // The old arrow is erased before the new one is drawn, so passing the current row simply redraws
  // the marker.
  draw_marker(*marker, false);
  *marker = row;
  draw_marker(row, true);
  win_cursor(area, row, 1);
  update_screen();
}

// Puts the panel above everything else and shows it.
void raise_panel() {
  // show_window ignores a window already in the list, so both are taken out first and appended
  // again at the end, the area above its frame.
  hide_window(area);
  hide_window(frame);
  show_window(frame);
  show_window(area);
  redraw_screen();
}

void delete_row(int row) {
  file_list_remove(*files, row - 1);
  // The loop runs one row past the names that remain, to blank the row the last one left: with
  // three remaining, rows up to 4 are redrawn.
  for (int r = row; r <= files->count + 1; ++r) draw_row(r);
}

// Up and Down with wrap-around over the names; true when the key was one.
bool wrap_move(int key, int* marker) {
  if (key != kKeyUp && key != kKeyDown) return false;
  int count = files->count;
  // The key still counts as handled when removals have emptied the list, but there is no row to
  // move to.
  if (count == 0) return true;
  int row = *marker;
  if (key == kKeyUp) row = row <= 1 ? count : row - 1;
  if (key == kKeyDown) row = row >= count ? 1 : row + 1;
  move_marker(marker, row);
  return true;
}

// The loop of remove, move-to-top and move-to-bottom: act is called with
// the marker's row when Enter is pressed on a name.
template <typename Act>
void select_mode(int start_row, Act act) {
  if (files->count == 0) {
    screen_beep();
    return;
  }
  raise_panel();
  int marker = start_row;
  move_marker(&marker, start_row);
  for (;;) {
    show_cursor(marker, 1);
    int key = screen_read_key();
    if (wrap_move(key, &marker)) continue;
    if (key == kKeyEscape) break;
    if (key == kKeyRedraw) {
      redraw_screen();
    } else if (key == kKeyEnter && marker >= 1 && marker <= files->count) {
      // act changes the table and returns the row the marker goes to; move_marker then updates the
      // screen, so act need not.
      move_marker(&marker, act(marker));
    } else {
      screen_beep();
    }
  }
  draw_marker(marker, false);
  update_screen();
}

}  // namespace

// Only the pointers are kept, so the table and both windows must outlive their use here.
void attach_file_editor(FileTable* list, Win* panel, Win* list_area) {
  files = list;
  frame = panel;
  area = list_area;
}

void draw_file_rows() {
  for (int row = 1; row <= kMaxFiles; ++row) draw_row(row);
}

int16_t add_files(int) {
  auto* buffer = static_cast<char*>(counted_alloc(kBufferSize, "balloc"));
  if (buffer == nullptr) {
    screen_beep();
    return 0;
  }
  std::memset(buffer, 0, kBufferSize);
  raise_panel();
  int typed = 0;
  int marker = files->count + 1;
  move_marker(&marker, marker);
  for (;;) {
    // Updating the screen leaves the cursor on the bottom line, so it is set again before each
    // key.
    show_cursor(marker, 1 + typed);
    int key = screen_read_key();
    int empty_row = files->count + 1;
    if (key >= 32 && key <= 126) {
      if (files->count >= kMaxFiles) {
        draw_marker(marker, false);
        // Anything but Enter, including -1 for a box that could not be shown, continues the loop
        // with the marker drawn again.
        if (message_box("Maximum number of files is 10, Return to File menu ? ",
                        ALIGN_CENTRE, true, true) == 1)
          break;
        move_marker(&marker, marker);
      } else if (marker == empty_row && typed < kMaxFileNameLength) {
        buffer[typed] = static_cast<char>(key);
        win_set_attr(area, kListAttr);
        win_put_text(area, marker, 1 + typed, std::string_view(&buffer[typed], 1));
        buffer[++typed] = '\0';
        win_cursor(area, marker, 1 + typed);
        update_screen();
      } else {
        screen_beep();
      }
    } else if (key == kKeyBackspace && typed > 0) {
      // While typed is above 0 the marker is on the empty row, because the branches for moving and
      // deleting require typed to be 0.
      buffer[--typed] = '\0';
      win_put_text(area, marker, 1 + typed, " ");
      update_screen();
    } else if (key == kKeyEnter && typed > 0) {
      file_list_add(*files, std::string_view(buffer, static_cast<size_t>(typed)));
      typed = 0;
      buffer[0] = '\0';
      move_marker(&marker, files->count + 1);
    } else if (key == ctrl_key('D') && typed == 0 && marker <= files->count) {
      // The marker stays put and so points at the next name, or at the empty row if the last name
      // went.
      delete_row(marker);
      update_screen();
    } else if (key == kKeyUp && typed == 0 && marker > 1) {
      move_marker(&marker, marker - 1);
    } else if (key == kKeyDown && typed == 0 && marker < empty_row) {
      move_marker(&marker, marker + 1);
    } else if (key == kKeyEscape && typed == 0) {
      // Escape leaves only when no name is half typed; otherwise it falls through to the beep.
      break;
    } else if (key == kKeyRedraw) {
      redraw_screen();
    } else {
      screen_beep();
    }
  }
  draw_marker(marker, false);
  update_screen();
  counted_free(buffer, kBufferSize);
  return 0;
}

int16_t remove_files(int) {
  select_mode(1, [](int row) {
    delete_row(row);
    int count = files->count;
    // Deleting row 3 of 3 moves the marker to row 2; deleting the only name leaves it on row 1.
    return row > count && count > 0 ? count : row;
  });
  return 0;
}

int16_t move_file_to_top(int) {
  // Starts on the last name, and after a move the marker follows the name to row 1.
  select_mode(files->count, [](int row) {
    file_list_move_to_top(*files, row - 1);
    draw_file_rows();
    return 1;
  });
  return 0;
}

int16_t move_file_to_bottom(int) {
  select_mode(1, [](int row) {
    file_list_move_to_bottom(*files, row - 1);
    draw_file_rows();
    return files->count;
  });
  return 0;
}
