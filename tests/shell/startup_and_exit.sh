#!/usr/bin/env bash
# Start-up layout, the title box with its Ctrl-D switch, and the exit question.
source "$(dirname "$0")/lib/tmux.bash"

start_nolt
wait_for "List of Files"

wait_row 0 "╔$(repeat ═ 7)╤$(repeat ═ 70)╗"
wait_row 1 "║ NOLT  │$(place 70 7 File 23 Options 42 Run 57 Special)║"
wait_row 2 "╟$(repeat ─ 7)┴$(repeat ─ 70)╢"
wait_row 3 "$BLANK_ROW"
wait_row 4 "$BLANK_ROW"
wait_row 5 "║ ╔$(repeat ═ 45)╗$(repeat ' ' 30)║"
wait_row 6 "║ ║$(place 45 0 '            List of Files')║$(repeat ' ' 30)║"
wait_row 7 "║ ║  ┌$(repeat ─ 41)┐║$(repeat ' ' 30)║"
for r in $(seq 8 18); do wait_row "$r" "║ ║  │$(repeat ' ' 41)│║$(repeat ' ' 30)║"; done
wait_row 19 "║ ║  └$(repeat ─ 41)┘║$(repeat ' ' 30)║"
wait_row 20 "║ ╚$(repeat ═ 45)╝$(repeat ' ' 30)║"
for r in 21 22 23; do wait_row "$r" "$BLANK_ROW"; done
wait_row 24 "╚$(repeat ═ 78)╝"

# File is selected: black on green over its 17 columns.
tmux -L "$SOCKET" capture-pane -e -p -t "$SESSION" | sed -n 2p |
  grep -qF $'\e[30m\e[42m      File       ' || fail "File is not shown selected"

# Left selects the title cell; Enter shows the title box.
keys Left
sleep 0.2
keys Enter
wait_for "NOLT   Version 1.1   10/28/88"
wait_cells 8 24 "NOLT   Version 1.1   10/28/88"
wait_cells 5 21 "╔$(repeat ═ 34)╗"
wait_cells 18 21 "╚$(repeat ═ 34)╝"
wait_cells 14 36 "┌$(repeat ─ 18)┐"
[[ "$(cells 15 37 10)" == "Mem Used: " ]] || fail "no memory line"
[[ "$(cells 15 47 8)" =~ ^\ *[0-9]+$ ]] || fail "memory use is not a number of 8 columns"
screen | grep -qF "Debug On" && fail "the debug box is shown while tracing is off"

# Ctrl-D switches the allocation trace on; the box goes.
keys C-d
wait_gone "NOLT   Version 1.1"
wait_row 8 "║ ║  │$(repeat ' ' 41)│║$(repeat ' ' 30)║"
keys Enter
wait_for "Debug On"
wait_cells 15 25 "Debug On"
keys x
wait_gone "Debug On"
# The trace is on: a run shows the allocation lines.
keys M-r
wait_for "NOLT ANALYSIS COMPLETED"
wait_for "Max     mem used: "
# Switching it off again hides the debug box that was shown. Run is
# selected now: three steps left to the title cell.
keys Left Left Left
sleep 0.2
keys Enter
wait_for "Debug On"
keys C-d
wait_gone "NOLT   Version 1.1"
wait_gone "Debug On"
keys Enter
wait_for "NOLT   Version 1.1"
screen | grep -qF "Debug On" && fail "the debug box is shown after tracing was switched off"
keys x
wait_gone "NOLT   Version 1.1"

# The exit question: five lines (the first and third empty), centred.
keys C-c
wait_for "Exit NOLT?"
wait_cells 7 29 "╔$(repeat ═ 21)╗"
wait_cells 8 30 "$(repeat ' ' 21)"
wait_cells 9 30 "$(place 21 6 'WARNING!')"
wait_cells 10 30 "$(repeat ' ' 21)"
wait_cells 11 30 "Do you really want to"
wait_cells 12 30 "$(place 21 5 'Exit NOLT?')"
wait_cells 14 30 "$(place 21 2 ' <RTN>     <ESC>')"
wait_cells 15 30 "$(place 21 2 'for YES   for NO')"
wait_cells 16 29 "╚$(repeat ═ 21)╝"
# Ctrl-C selected File.
tmux -L "$SOCKET" capture-pane -e -p -t "$SESSION" | sed -n 2p |
  grep -qF $'\e[30m\e[42m      File       ' || fail "Ctrl-C did not select File"
keys Escape
wait_gone "Exit NOLT?"
exit_nolt
echo "PASS"
