#!/usr/bin/env bash
# The pull-down menus, the option marks, the incompatibility rules, the
# name prompts and boxes, and the label switches.
source "$(dirname "$0")/lib/tmux.bash"
start_nolt
wait_for "List of Files"

# File menu: at row 2, column 10.
keys M-f
wait_for "Move To The Bottom"
wait_cells 2 10 "╔$(repeat ═ 18)╗"
r=3
for label in "Add File" "Remove File" "Move To The Top" "Move To The Bottom" \
             "Dribble On " "Exit Nolt"; do
  wait_cells $r 10 "$(menu_row 18 "$label")"
  r=$((r + 1))
done
wait_cells 9 10 "╚$(repeat ═ 18)╝"
# The dribble label offers "Off" while its name is asked; Escape drops it.
keys Down Down Down Down Enter
wait_for "Enter The File Name"
wait_cells 7 10 "$(menu_row 18 "Dribble Off")"
keys Escape
wait_gone "Enter The File Name"
wait_cells 7 10 "$(menu_row 18 "Dribble On ")"
keys Escape
wait_gone "Move To The Bottom"

# Options menu: the marks of items 3 and 5 appear at the first opening.
keys M-o
wait_for "Check Quarl Trace File"
labels=(" Be Verbose" " Cross Reference Relations" " Style Warning and Analysis"
        " Rule/Deffact Summaries" " Verify Rules with Defrelations"
        " Cross Reference User Function" " Create Definition File"
        " Check Quarl Trace File")
# expect_marks M1..M8: each 1 (marked) or 0.
expect_marks() {
  local k line label marks=("$@")
  for k in 0 1 2 3 4 5 6 7; do
    label=${labels[$k]}
    line=$(place 31 $(((31 - ${#label} + 1) / 2)) "$label")
    [[ ${marks[$k]} == 1 ]] && line="♦${line:1}"
    wait_cells $((3 + k)) 27 "║${line}║"
  done
}
wait_cells 2 27 "╔$(repeat ═ 31)╗"
expect_marks 0 0 1 0 1 0 0 0
keys Enter
expect_marks 1 0 1 0 1 0 0 0
keys Enter
expect_marks 0 0 1 0 1 0 0 0

# The definition file cannot be switched on while verification is on.
keys Down Down Down Down Down Down Enter
wait_for "Incompatible with CHECK_DEFRELS option"
wait_for "Hit any key to get back to NOLT"
keys x
wait_gone "Incompatible with"
expect_marks 0 0 1 0 1 0 0 0
# Verification off, then the definition file on.
keys Up Up Enter
expect_marks 0 0 1 0 0 0 0 0
keys Down Down Enter
wait_for "Enter the file name for defrelations"
type_text "defs.out"
keys Enter
wait_for "the max. number of literal values?"
wait_for "default is 5"
keys Enter
wait_for "The number must be between 0 and 32767"
type_text "70000"
keys Enter
sleep 0.3
wait_for "The number must be between 0 and 32767"   # asked again
type_text "7"
keys Enter
wait_for "Name of Defrelation File"
wait_cells 13 50 "╔$(repeat ═ 26)╗"
wait_cells 14 50 "║Name of Defrelation File  ║"
wait_cells 15 50 "║defs.out$(repeat ' ' 18)║"
expect_marks 0 0 1 0 0 0 1 0
# Now verification cannot come back on.
keys Up Up Enter
wait_for "Incompatible with CREATE_DEFRELS option"
keys x
wait_gone "Incompatible with"
expect_marks 0 0 1 0 0 0 1 0
# The definition file off again: its box goes.
keys Down Down Enter
wait_gone "Name of Defrelation File"
expect_marks 0 0 1 0 0 0 0 0
# Escape at the number prompt leaves the option off and the maximum as it was.
keys Enter
wait_for "Enter the file name for defrelations"
type_text "defs.out"
keys Enter
wait_for "default is 7"
keys Enter
wait_for "The number must be between 0 and 32767"
keys Escape
wait_gone "The number must be"
expect_marks 0 0 1 0 0 0 0 0
screen | grep -qF "Name of Defrelation File" && fail "definition box after Escape"
keys Enter
wait_for "Enter the file name for defrelations"
type_text "defs.out"
keys Enter
wait_for "default is 7"
keys Escape
wait_for "Name of Defrelation File"
expect_marks 0 0 1 0 0 0 1 0

# The trace file: a name of 30 characters shows as 23 and "...".
keys Down Enter
wait_for "Enter the name of the trace file"
type_text "abcdefghijklmnopqrstuvwxyz0123"
keys Enter
wait_for "jklmnopqrstuvw..."
expect_marks 0 0 1 0 0 0 1 1
# The menu lies above the box; closed, it shows the whole box.
keys Escape
wait_gone "Check Quarl Trace File"
wait_cells 6 50 "║Name of the Dribble File  ║"
wait_cells 7 50 "║abcdefghijklmnopqrstuvw...║"
keys M-o
wait_for "Check Quarl Trace File"
keys Up
# An empty answer drops the action.
keys Enter
wait_gone "Name of the Dribble File"
keys Enter
wait_for "Enter the name of the trace file"
keys Enter
wait_gone "Enter the name of the trace file"
expect_marks 0 0 1 0 0 0 1 0
screen | grep -qF "Name of the Dribble File" && fail "trace box after an empty name"
keys Escape
wait_gone "Check Quarl Trace File"

# Special menu: moved to column 59 to fit; the paging label switches.
keys M-s
wait_for "Clear NOLT Win"
wait_cells 2 59 "╔$(repeat ═ 19)╗"
wait_cells 3 59 "$(menu_row 19 "--More-- Option On ")"
wait_cells 4 59 "$(menu_row 19 "Clear NOLT Win")"
keys Enter
wait_cells 3 59 "$(menu_row 19 "--More-- Option Off")"
keys Enter
wait_cells 3 59 "$(menu_row 19 "--More-- Option On ")"
keys Escape
wait_gone "Clear NOLT Win"

# Enter on the selected menu opens it too; Right wraps to the title cell.
keys Left Left Enter
wait_for "Be Verbose"
keys Escape
wait_gone "Be Verbose"
keys Right Right Right Enter   # Options, Run, Special, title cell
wait_for "NOLT   Version 1.1"
keys x
wait_gone "NOLT   Version 1.1"
exit_nolt
echo "PASS"
