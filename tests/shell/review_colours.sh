#!/usr/bin/env bash
# The colours of every kind of window, read cell by cell. The terminal has 8
# colours, so the bright colours of the PC palette show as bold; a text
# written in a dark colour over a bright fill must not turn bold.
# Colour numbers: 0 black, 1 red, 2 green, 3 brown, 4 blue, 5 magenta,
# 6 cyan, 7 light grey.
source "$(dirname "$0")/lib/tmux.bash"
printf '(defrule r (a) => (assert (b)))\n' > "$WORK/warn.qrl"
start_nolt
wait_for "List of Files"

# The title cell: light red on black, black on red while selected.
wait_attr 1 2 "1/0/bold"
# The frame in blue on black, the menu bar green on black, File selected.
wait_attr 0 0 "4/0"
wait_attr 1 40 "2/0"
wait_attr 1 16 "0/2"
# The panel blue on cyan, its list area blue on light grey.
wait_attr 6 16 "4/6"
wait_attr 8 10 "4/7"

keys Left
wait_attr 1 2 "0/1"
keys Enter
wait_for "NOLT   Version 1.1   10/28/88"
wait_attr 5 21 "5/7"          # the double frame: magenta on light grey
wait_attr 7 23 "5/7/bold"     # the text area: light magenta on light grey
wait_attr 8 24 "4/7"          # the version line: blue on light grey
wait_attr 10 24 "1/7"         # the credit: red on light grey
wait_attr 14 36 "4/7"         # the memory box's single frame
wait_attr 15 37 "7/0"         # its text: light grey on black
keys x
wait_gone "NOLT   Version 1.1"
keys Right
wait_attr 1 2 "1/0/bold"

# A pull-down menu: red on light grey, the highlighted item light grey on red.
keys M-f
wait_for "Move To The Bottom"
wait_attr 2 10 "1/7"
wait_attr 3 12 "7/1"
wait_attr 4 12 "1/7"
# The input box: black on cyan, frame and prompt blue on cyan, the field
# blue on brown.
keys Up Up Enter
wait_for "Enter The File Name"
wait_attr 10 19 "4/6"
wait_attr 11 20 "4/6"
wait_attr 11 50 "0/6"
wait_attr 12 20 "4/3"
keys Escape
wait_gone "Enter The File Name"
keys Escape
wait_gone "Move To The Bottom"

# A message box: black on red, frame and text yellow on red.
keys C-c
wait_for "Exit NOLT?"
wait_attr 7 29 "3/1/bold"
wait_attr 8 30 "0/1"
wait_attr 9 36 "3/1/bold"
keys Escape
wait_gone "Exit NOLT?"

# A name box: blue on cyan, its field magenta on light grey.
keys M-o
wait_for "Check Quarl Trace File"
keys Up Enter
wait_for "Enter the name of the trace file"
type_text "t.trc"
keys Enter
wait_for "Dribble File"
keys Escape
wait_gone "Check Quarl Trace File"
wait_attr 6 51 "4/6"
wait_attr 7 51 "5/7"
keys M-o
wait_for "Check Quarl Trace File"
keys Up Enter
wait_gone "Name of the Dribble File"
keys Escape
wait_gone "Check Quarl Trace File"

# The output: a Warning header yellow on black, the rest cyan on black; the
# pause's " -- More -- " light green on black, then the blue frame again.
add_names warn.qrl
keys M-s
wait_for "Clear NOLT Win"
keys Enter
wait_for "--More-- Option Off"
keys Escape
wait_gone "Clear NOLT Win"
keys M-r
wait_for " -- More -- "
wait_row 12 "$(out_row "Warning (    1) in: r")"
wait_attr 12 1 "3/0/bold"
wait_attr 12 21 "6/0"
wait_attr 13 8 "6/0"
wait_attr 24 35 "2/0/bold"
keys x
wait_for "NOLT ANALYSIS COMPLETED"
wait_row 24 "╚$(repeat ═ 78)╝"
wait_attr 24 35 "4/0"
exit_nolt
echo "PASS"
