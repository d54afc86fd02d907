#!/usr/bin/env bash
# The control-key forms of the main keys (Ctrl-B, Ctrl-F, Ctrl-P, Ctrl-N,
# Ctrl-L), and the beep: a key that is not accepted beeps, an accepted key
# does not; scrolling beeps when nothing can move.
source "$(dirname "$0")/lib/tmux.bash"
printf '(defrule r (a) => (assert (b)))\n' > "$WORK/warn.qrl"

# The bell flag of the shell's window is cleared by visiting a second window.
bell_clear() {
  tmux -L "$SOCKET" select-window -t "$SESSION:9"
  tmux -L "$SOCKET" select-window -t "$SESSION:0"
}
bell_flag() { tmux -L "$SOCKET" display-message -p -t "$SESSION:0" '#{window_bell_flag}'; }
# expect_beep KEY...: the keys make the shell beep.
expect_beep() {
  bell_clear
  keys "$@"
  local deadline=$((SECONDS + WAIT_LIMIT))
  while ((SECONDS < deadline)); do
    [[ "$(bell_flag)" == 1 ]] && return 0
    sleep 0.1
  done
  fail "no beep after: $*"
}
# no_beep WHAT: called once the effect of an accepted key is seen.
no_beep() {
  sleep 0.4
  [[ "$(bell_flag)" == 0 ]] || fail "a beep after: $1"
}

start_nolt
wait_for "List of Files"
tmux -L "$SOCKET" new-window -d -t "$SESSION:9" 'sleep 600'
bell_clear

# The menu bar: Ctrl-B moves left, Ctrl-F right, both wrapping through the
# title cell; Escape is not a key of the main loop.
expect_beep Escape
bell_clear
keys C-b
wait_attr 1 2 "0/1"              # the title cell selected
no_beep "Ctrl-B"
keys C-b
wait_attr 1 70 "0/2"             # Special
wait_attr 1 2 "1/0/bold"
keys C-f
wait_attr 1 2 "0/1"
keys C-f
wait_attr 1 16 "0/2"             # File
no_beep "Ctrl-F"

# Ctrl-L shows the screen again without a beep.
bell_clear
keys C-l
sleep 0.3
wait_for "List of Files"
no_beep "Ctrl-L"

# A pull-down menu: Up and Down move, a letter beeps.
keys M-f
wait_for "Move To The Bottom"
expect_beep x
bell_clear
keys Down
wait_attr 4 12 "7/1"
no_beep "Down in a menu"
keys Up
wait_attr 3 12 "7/1"

# Add mode: Enter with nothing typed beeps; while a name is half typed, Up
# and Escape beep.
keys Enter
wait_cells 8 3 "→"
expect_beep Enter
type_text "wa"
wait_cells 8 6 "wa"
expect_beep Up
expect_beep Escape
wait_cells 8 3 "→"
bell_clear
type_text "rn.qrl"
keys Enter
wait_cells 9 3 "→"
no_beep "a name entered"
expect_beep Down                 # already on the empty row
keys Escape
wait_for "Move To The Bottom"

# The input line: Backspace on an empty field and an arrow key beep.
keys Down Down Down Down Enter
wait_for "Enter The File Name"
expect_beep BSpace
expect_beep Left
keys Escape
wait_gone "Enter The File Name"
keys Escape
wait_gone "Move To The Bottom"

# A yes/no box beeps at keys other than Enter and Escape.
keys C-c
wait_for "Exit NOLT?"
expect_beep x
keys Escape
wait_gone "Exit NOLT?"

# Scrolling after a run longer than the window.
keys M-r
wait_for "NOLT ANALYSIS COMPLETED"
expect_beep End                  # the newest line is in view
expect_beep NPage
newest=$(output_rows 25)
bell_clear
keys Home
wait_row 4 "$(out_row "           NOLT Version 1.2 (5/89)")"
no_beep "Home"
expect_beep Home                 # already at the first line
expect_beep PPage
expect_beep Up
bell_clear
keys C-n                         # one line forward
wait_row 3 "$(out_row "           NOLT Version 1.2 (5/89)")"
wait_row 4 "$(out_row "QUARL NOLT Tool")"
keys C-p                         # one line back
wait_row 4 "$(out_row "           NOLT Version 1.2 (5/89)")"
wait_row 3 "$BLANK_ROW"
no_beep "Ctrl-N and Ctrl-P"
keys End
sleep 0.3
[[ "$(output_rows 25)" == "$newest" ]] || fail "End does not show the newest lines"
exit_nolt
echo "PASS"
