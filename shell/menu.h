// Menu records: the menu bar (items without windows) and the pull-down
// menus with their frame and inner windows.
#ifndef NOLT_SHELL_MENU_H_
#define NOLT_SHELL_MENU_H_

#include <cstdint>

struct Win;

// An item handler gets the item number (1 first) and returns 0 when the menu
// must be redrawn on top, -1 when it stays as it is.
typedef int16_t (*MenuHandler)(int item);

struct MenuEntry {
  const char* label;
  MenuHandler handler;
};

struct MenuItem {
  char* label;  // own copy
  MenuHandler handler;
  int column;   // of the label in the inner window
};

struct Menu {
  int kind;     // 0 menu bar, 1 pull-down
  int count;
  MenuItem* items;
  Win* frame;   // pull-down only
  Win* inner;
  int width;    // of the inner window
};

constexpr int kMenuBar = 0;
constexpr int kPullDown = 1;

// nullptr when a record or a window cannot be made (nothing is kept then).
Menu* make_menu(int kind, int count, const MenuEntry* items);
void release_menu(Menu* menu);

// Opens the menu at row, column (moved to fit on the screen) and runs it
// until Escape; returns 0.
int pull_down(Menu* menu, int row, int column);

// Draws or erases the mark (a diamond) in the first column of an item.
void menu_set_mark(Menu* menu, int item, bool on);
// Rewrites the last characters of an item's label in place.
void menu_rewrite_tail(Menu* menu, int item, const char* tail);

#endif  // NOLT_SHELL_MENU_H_
