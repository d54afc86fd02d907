/*
 * Builds menus from a table of entries and runs a pull-down one as a loop over keys. make_menu
 * copies and centres the labels and, for a pull-down, creates a frame and an inner window;
 * release_menu also serves its failure paths, where only some parts exist. pull_down places the
 * windows and calls the handler of the chosen item. The highlighted item is shared file-wide, so
 * that changing a mark or a label tail while the menu is open keeps the row's highlight.
 */
#include "shell/menu.h"

#include <cstring>

#include "shell/display.h"
#include "shell/screen.h"
#include "store/alloc.h"

namespace {

constexpr int kMenuAttr = pc_attr(RED, LIGHT_GREY);
constexpr int kHighlightAttr = pc_attr(LIGHT_GREY, RED);

int highlighted = 0;  // item highlighted in the open menu, 0 none

// Items count from 1 and window rows from 0, hence the subtraction; the characters of the row
// stay, only their colours change.
void colour_row(Menu* menu, int item, bool highlight) {
  win_recolor(menu->inner, item - 1, 0, menu->width,
              highlight ? kHighlightAttr : kMenuAttr);
}

bool make_windows(Menu* menu) {
  menu->frame = win_new(menu->count + 2, menu->width + 2, 2, 0);
  if (menu->frame == nullptr) return false;
  menu->inner = win_new(menu->count, menu->width, 3, 1);
  if (menu->inner == nullptr) return false;
  win_fill(menu->frame, kMenuAttr);
  win_frame(menu->frame, kMenuAttr, true);
  win_fill(menu->inner, kMenuAttr);
  for (int i = 0; i < menu->count; ++i) {
    MenuItem& item = menu->items[i];
    win_put_text(menu->inner, i, item.column, item.label);
  }
  return true;
}

void stack_on_top(Menu* menu) {
  hide_window(menu->inner);
  hide_window(menu->frame);
  show_window(menu->frame);
  show_window(menu->inner);
}

}  // namespace

Menu* make_menu(int kind, int count, const MenuEntry* items) {
  if (count <= 0) return nullptr;
  auto* menu = static_cast<Menu*>(counted_alloc(sizeof(Menu), "balloc"));
  if (menu == nullptr) return nullptr;
  // Zeroed so that a release after a later failure finds null pointers for the parts not yet made.
  std::memset(menu, 0, sizeof(Menu));
  menu->kind = kind;
  menu->items = static_cast<MenuItem*>(
      counted_alloc(sizeof(MenuItem) * static_cast<size_t>(count), "balloc"));
  if (menu->items == nullptr) {
    release_menu(menu);
    return nullptr;
  }
  std::memset(menu->items, 0, sizeof(MenuItem) * static_cast<size_t>(count));
  // Set only once the array exists, since release_menu uses it both for its loop and for the size
  // it gives back.
  menu->count = count;
  for (int i = 0; i < count; ++i) {
    size_t length = std::strlen(items[i].label);
    char* copy = static_cast<char*>(counted_alloc(length + 1, "balloc"));
    if (copy == nullptr) {
      release_menu(menu);
      return nullptr;
    }
    std::memcpy(copy, items[i].label, length + 1);
    menu->items[i].label = copy;
    menu->items[i].handler = items[i].handler;
    if (static_cast<int>(length) > menu->width) menu->width = static_cast<int>(length);
  }
  for (int i = 0; i < count; ++i) {
    int length = static_cast<int>(std::strlen(menu->items[i].label));
    // Needs the final width, hence the second pass. An odd blank goes to the left: in a width of
    // 10 a label of 7 starts at column 2 and leaves one blank on the right.
    menu->items[i].column = (menu->width - length + 1) / 2;
  }
  if (kind == kPullDown && !make_windows(menu)) {
    release_menu(menu);
    return nullptr;
  }
  return menu;
}

void release_menu(Menu* menu) {
  if (menu == nullptr) return;
  hide_window(menu->inner);
  hide_window(menu->frame);
  win_delete(menu->inner);
  win_delete(menu->frame);
  if (menu->items != nullptr) {
    for (int i = 0; i < menu->count; ++i) {
      char* label = menu->items[i].label;
      // The size is worked out from the text, so a stored label must keep its length until it is
      // freed.
      if (label != nullptr) counted_free(label, std::strlen(label) + 1);
    }
    counted_free(menu->items, sizeof(MenuItem) * static_cast<size_t>(menu->count));
  }
  counted_free(menu, sizeof(Menu));
}

int pull_down(Menu* menu, int row, int column) {
  if (menu == nullptr || menu->frame == nullptr) return 0;
  int right = screen_cols() < 80 ? screen_cols() : 80;
  // On 80 columns a menu of width 20 has a frame of 22, which starts at column 58 at the latest.
  if (column + menu->width + 2 > right) column = right - menu->width - 2;
  if (column < 0) column = 0;
  win_move(menu->frame, row, column);
  win_move(menu->inner, row + 1, column + 1);
  stack_on_top(menu);
  highlighted = 1;
  colour_row(menu, highlighted, true);
  redraw_screen();
  for (;;) {
    int key = screen_read_key();
    if (key == kKeyUp || key == kKeyDown) {
      colour_row(menu, highlighted, false);
      if (key == kKeyUp) {
        highlighted = highlighted == 1 ? menu->count : highlighted - 1;
      } else {
        highlighted = highlighted == menu->count ? 1 : highlighted + 1;
      }
      colour_row(menu, highlighted, true);
      update_screen();
    } else if (key == kKeyEnter) {
      MenuItem& item = menu->items[highlighted - 1];
      // An item without a handler ignores Enter. After -1 the loop goes on with the windows as
      // they are.
      if (item.handler != nullptr && item.handler(highlighted) == 0) {
        stack_on_top(menu);
        redraw_screen();
      }
    } else if (key == kKeyEscape) {
      break;
    } else if (key == kKeyRedraw) {
      redraw_screen();
    } else {
      screen_beep();
    }
  }
  colour_row(menu, highlighted, false);
  // Back to 0 so that a later change of a mark or label in the closed menu does not colour its row
  // as highlighted.
  highlighted = 0;
  hide_window(menu->inner);
  hide_window(menu->frame);
  redraw_screen();
  return 0;
}

void menu_set_mark(Menu* menu, int item, bool on) {
  if (menu == nullptr || menu->inner == nullptr || item < 1 || item > menu->count)
    return;
  win_set_attr(menu->inner, kMenuAttr);
  if (on) {
    win_put_glyph(menu->inner, item - 1, 0, GLYPH_DIAMOND);
  } else {
    win_put_text(menu->inner, item - 1, 0, " ");
  }
  colour_row(menu, item, item == highlighted);
}

void menu_rewrite_tail(Menu* menu, int item, const char* tail) {
  if (menu == nullptr || menu->inner == nullptr || item < 1 || item > menu->count)
    return;
  MenuItem& entry = menu->items[item - 1];
  int length = static_cast<int>(std::strlen(entry.label));
  int n = static_cast<int>(std::strlen(tail));
  if (n > length) return;
  win_set_attr(menu->inner, kMenuAttr);
  // Aligns the tail with the label's end: a label of 12 at column 3 and a tail of 4 give column
  // 11. Only the window changes; the stored label keeps its text.
  win_put_text(menu->inner, item - 1, entry.column + length - n, tail);
  colour_row(menu, item, item == highlighted);
  // Shown at once: a handler that returns -1 gets no redraw afterwards.
  update_screen();
}
