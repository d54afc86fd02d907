#!/usr/bin/env bash
# The " -- More -- " pause, scrolling the output back and forth, and
# clearing the window.
source "$(dirname "$0")/lib/tmux.bash"
start_nolt
wait_for "List of Files"
add_names f0 f1 f2 f3 f4 f5 f6 f7 f8 f9

keys M-s
wait_for "Clear NOLT Win"
keys Enter
wait_for "--More-- Option Off"
keys Escape
wait_gone "Clear NOLT Win"

more_row="╚$(repeat ═ 33) -- More -- $(repeat ═ 33)╝"
keys M-r
wait_row 24 "$more_row"
# The first pause comes after 21 ended lines: the view still starts at the
# first line.
wait_row 4 "$(out_row "           NOLT Version 1.2 (5/89)")"
pauses=1
for _ in $(seq 20); do
  before=$(output_rows 25)
  keys x
  deadline=$((SECONDS + WAIT_LIMIT))
  while [[ "$(output_rows 25)" == "$before" ]] && ((SECONDS < deadline)); do sleep 0.1; done
  sleep 0.3
  screen | grep -qF "NOLT ANALYSIS COMPLETED" && [[ "$(row 24)" != "$more_row" ]] && break
  wait_row 24 "$more_row"
  pauses=$((pauses + 1))
done
screen | grep -qF "NOLT ANALYSIS COMPLETED" || fail "the run did not finish"
wait_row 24 "╚$(repeat ═ 78)╝"
((pauses >= 3)) || fail "only $pauses pauses for more than 63 lines"

# Paging off again; scrolling.
keys M-s
wait_for "Clear NOLT Win"
keys Enter
wait_for "--More-- Option On "
keys Escape
wait_gone "Clear NOLT Win"
# The panel is shown again (the menu opened); compare what lies right of it.
right_of_panel() {
  local line
  output_rows 25 | while IFS= read -r line; do printf '%s\n' "${line:49:29}"; done
}
newest=$(right_of_panel)
keys PPage
sleep 0.3
back=$(right_of_panel)
[[ "$back" != "$newest" ]] || fail "Page Up did not move"
keys NPage
sleep 0.3
[[ "$(right_of_panel)" == "$newest" ]] || fail "Page Down did not come back"
keys Up
sleep 0.3
# One line back: each row now shows what the row above it showed.
[[ "$(right_of_panel | tail -n +2)" == "$(printf '%s\n' "$newest" | head -n -1)" ]] ||
  fail "Up did not scroll by one line"
keys End
sleep 0.3
[[ "$(right_of_panel)" == "$newest" ]] || fail "End did not show the newest lines"
keys Home
sleep 0.3
oldest=$(right_of_panel)
keys PPage                       # at the top: only a beep
sleep 0.3
[[ "$(right_of_panel)" == "$oldest" ]] || fail "Page Up moved past the first line"

# Clear NOLT Win: an empty window and the panel back.
keys M-s
wait_for "Clear NOLT Win"
keys Down Enter
wait_for "List of Files"
keys Escape
wait_gone "Clear NOLT Win"
for r in 3 4 21 22 23; do wait_row $r "$BLANK_ROW"; done
exit_nolt
echo "PASS"
