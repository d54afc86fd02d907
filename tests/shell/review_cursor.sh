#!/usr/bin/env bash
# Where the terminal cursor stands: on the last line while windows are
# shown, in the input field after the typed text, in the file list on the
# marker's row (after the typed characters in add mode), and at row 3,
# column 1 after a run.
source "$(dirname "$0")/lib/tmux.bash"

# wait_cursor X Y: until the terminal cursor is at column X, row Y.
wait_cursor() {
  local deadline=$((SECONDS + WAIT_LIMIT)) got
  while ((SECONDS < deadline)); do
    got=$(tmux -L "$SOCKET" display-message -p -t "$SESSION" '#{cursor_x},#{cursor_y}')
    [[ "$got" == "$1,$2" ]] && return 0
    sleep 0.1
  done
  fail "the cursor is at $got, not at $1,$2"
}

start_nolt
wait_for "List of Files"
wait_cursor 0 24

# Add mode: the list area's row 1 is screen row 8, its column 1 screen
# column 6.
keys M-f
wait_for "Move To The Bottom"
keys Enter
wait_cells 8 3 "→"
wait_cursor 6 8
type_text "abc"
wait_for "abc"
wait_cursor 9 8
keys BSpace
wait_cells 8 6 "ab "
wait_cursor 8 8
keys Enter
wait_cells 9 3 "→"
wait_cursor 6 9
keys Up
wait_cells 8 3 "→"
wait_cursor 6 8
keys Escape
wait_for "Move To The Bottom"
wait_cursor 0 24

# Remove mode: on the marker's row.
keys Down Enter
wait_cells 8 3 "→"
wait_cursor 6 8
keys Escape
wait_for "Move To The Bottom"
wait_cursor 0 24

# The input line: the field of 40 columns starts at column 20 of row 12.
keys Down Down Down Enter
wait_for "Enter The File Name"
wait_cursor 20 12
type_text "xy"
wait_for "xy"
wait_cursor 22 12
keys Escape
wait_gone "Enter The File Name"
wait_cursor 0 24
keys Escape
wait_gone "Move To The Bottom"

keys M-r
wait_for "NOLT ANALYSIS COMPLETED"
wait_cursor 1 3
exit_nolt
echo "PASS"
