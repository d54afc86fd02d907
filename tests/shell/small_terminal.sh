#!/usr/bin/env bash
# A terminal smaller than 80 x 21 gets a message naming the minimum size and
# exit status 1; 80 x 21 is enough.
source "$(dirname "$0")/lib/tmux.bash"

for size in "79 25" "80 20" "60 10"; do
  start_nolt $size
  wait_for "[nolt exit 1]"
  wait_for "[tty icanon]"
  screen | tr -d '\n' | grep -qF "at least 80 columns and 21 lines" ||
    fail "no minimum size message at $size"
  stop_nolt
done

start_nolt 80 21
wait_row 0 "╔$(repeat ═ 7)╤$(repeat ═ 70)╗"
# The panel (rows 5 to 20) lies over the bottom line, which is row 20 here.
wait_row 20 "╚═╚$(repeat ═ 45)╝$(repeat ═ 30)╝"
wait_row 19 "║ ║  └$(repeat ─ 41)┘║$(repeat ' ' 30)║"
wait_for "List of Files"
exit_nolt
echo "PASS"
