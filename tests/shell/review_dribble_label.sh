#!/usr/bin/env bash
# A dribble file that cannot be created: the File menu's label offers
# dribbling again ("Dribble On ") at once, without waiting for another key,
# and nothing is written; a file that can be created then works.
source "$(dirname "$0")/lib/tmux.bash"
start_nolt
wait_for "List of Files"

keys M-f
wait_for "Move To The Bottom"
keys Down Down Down Down Enter
wait_for "Enter The File Name"
wait_cells 7 10 "$(menu_row 18 "Dribble Off")"
type_text "no-such-dir/drib.txt"
wait_for "no-such-dir/drib.txt"
keys Enter
wait_gone "Enter The File Name"
# No key is sent here: the label must be redrawn by the item itself.
wait_cells 7 10 "$(menu_row 18 "Dribble On ")"
[[ -e "$WORK/no-such-dir" ]] && fail "something was made for the refused dribble file"

# The menu is still open on the same item: a name that can be created.
keys Enter
wait_for "Enter The File Name"
type_text "drib.txt"
wait_for "drib.txt"
keys Enter
wait_gone "Enter The File Name"
wait_cells 7 10 "$(menu_row 18 "Dribble Off")"
[[ -f "$WORK/drib.txt" ]] || fail "the dribble file was not created"
keys Escape
wait_gone "Move To The Bottom"
keys M-r
wait_for "NOLT ANALYSIS COMPLETED"
keys M-f
wait_for "Move To The Bottom"
keys Down Down Down Down Enter
wait_cells 7 10 "$(menu_row 18 "Dribble On ")"
keys Escape
wait_gone "Move To The Bottom"
grep -qF "NOLT ANALYSIS COMPLETED" "$WORK/drib.txt" || fail "the dribble file lacks the run"
exit_nolt
echo "PASS"
