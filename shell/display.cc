#include "shell/display.h"

#include "shell/output_window.h"
#include "shell/screen.h"
#include "store/alloc.h"

namespace {

constexpr int kMaxFixed = 8;

// One entry of the shown-window list.
struct Shown {
  Win* win;
  Shown* prev;
  Shown* next;
};

Win* fixed[kMaxFixed];
int fixed_count = 0;
Shown* first = nullptr;
Shown* last = nullptr;
// A window was hidden: what lay under it must be drawn again.
bool uncovered = false;

Shown* find(Win* win) {
  for (Shown* s = first; s != nullptr; s = s->next)
    if (s->win == win) return s;
  return nullptr;
}

void place_cursor() {
  int y = screen_lines() - 1;
  int x = 0;
  if (first == nullptr && !output_cursor(&y, &x)) {
    y = screen_lines() - 1;
    x = 0;
  }
  screen_update(y, x);
}

void stage_all(bool touch) {
  for (int i = 0; i < fixed_count; ++i) {
    if (touch) win_touch(fixed[i]);
    win_stage(fixed[i]);
  }
  output_stage(touch);
  // Shown windows are always touched: text written beneath them must not
  // show through.
  for (Shown* s = first; s != nullptr; s = s->next) {
    win_touch(s->win);
    win_stage(s->win);
  }
}

}  // namespace

void set_fixed_windows(Win* const* windows, int count) {
  fixed_count = count < kMaxFixed ? count : kMaxFixed;
  for (int i = 0; i < fixed_count; ++i) fixed[i] = windows[i];
}

int show_window(Win* win) {
  if (win == nullptr || find(win) != nullptr) return 0;
  // Allocated before linking: the allocation may print a trace line, which
  // redraws the list.
  auto* s = static_cast<Shown*>(counted_alloc(sizeof(Shown), "balloc"));
  if (s == nullptr) return 0;
  s->win = win;
  s->prev = last;
  s->next = nullptr;
  if (last != nullptr) {
    last->next = s;
  } else {
    first = s;
  }
  last = s;
  return 1;
}

int hide_window(Win* win) {
  Shown* s = find(win);
  if (s == nullptr) return 0;
  if (s->prev != nullptr) {
    s->prev->next = s->next;
  } else {
    first = s->next;
  }
  if (s->next != nullptr) {
    s->next->prev = s->prev;
  } else {
    last = s->prev;
  }
  uncovered = true;
  counted_free(s, sizeof(Shown));
  return 1;
}

bool is_shown(Win* win) { return find(win) != nullptr; }

void hide_all_windows() {
  while (first != nullptr) hide_window(first->win);
}

void redraw_screen() {
  if (!screen_active()) return;
  uncovered = false;
  stage_all(true);
  place_cursor();
}

void update_screen() {
  if (!screen_active()) return;
  if (uncovered) {
    redraw_screen();
    return;
  }
  stage_all(false);
  place_cursor();
}
