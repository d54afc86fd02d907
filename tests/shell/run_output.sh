#!/usr/bin/env bash
# A Run shows its output in the window, every run shows each file's banner
# before its first diagnostic, the dribble file copies the output, and an
# output file is never one of the run's inputs.
source "$(dirname "$0")/lib/tmux.bash"
start_nolt
wait_for "List of Files"

add_names missing.qrl
wait_cells 8 5 "│missing.qrl"
keys M-r
wait_for "NOLT ANALYSIS COMPLETED"
# The panel is hidden after the run.
screen | grep -qF "List of Files" && fail "the file list panel is shown after a run"
first_run=$(output_rows 25)

# The oldest lines, as the run driver and the diagnostics write them.
keys Home
wait_row 4 "$(out_row "           NOLT Version 1.2 (5/89)")"
wait_row 3 "$BLANK_ROW"
wait_row 5 "$(out_row "QUARL NOLT Tool")"
wait_row 6 "$BLANK_ROW"
wait_row 7 "$BLANK_ROW"
wait_row 8 "$(out_row "========================  PROCESSING FILE  =======================")"
wait_row 10 "$(out_row "FILENAME: missing.qrl")"
wait_row 12 "$(out_row "ERROR   (    1) in: none")"
wait_row 13 "$(out_row '       Error opening file "missing.qrl"')"
# The header in light red (bold red on 8 colours), the rest in cyan.
tmux -L "$SOCKET" capture-pane -e -p -t "$SESSION" | sed -n 13p |
  grep -qF $'\e[31mERROR   (    1) in: \e[0m\e[36m\e[40mnone' ||
  fail "the ERROR header is not coloured apart from its body"
keys End
sleep 0.3
[[ "$(output_rows 25)" == "$first_run" ]] || fail "End does not show the newest lines"

# A second identical run ends with the same lines: its banner is shown again.
keys M-r
sleep 0.5
wait_for "NOLT ANALYSIS COMPLETED"
[[ "$(output_rows 25)" == "$first_run" ]] || fail "the second run's output differs from the first"

# Opening a menu shows the panel again (the menu covers its title).
keys M-f
wait_for "Move To The Bottom"
wait_cells 20 2 "╚$(repeat ═ 45)╝"
keys Escape
wait_gone "Move To The Bottom"

# The dribble file.
open_dribble drib.txt
keys M-s
wait_for "Clear NOLT Win"
keys Down Enter
sleep 0.3
keys Escape
wait_gone "Clear NOLT Win"
keys M-r
wait_for "NOLT ANALYSIS COMPLETED"
keys M-f
wait_for "Move To The Bottom"
keys Down Down Down Down Enter
wait_cells 7 10 "$(menu_row 18 "Dribble On ")"
keys Escape
wait_gone "Move To The Bottom"
[[ -f "$WORK/drib.txt" ]] || fail "no dribble file"
run_text=$'\n           NOLT Version 1.2 (5/89)\nQUARL NOLT Tool\n\n\n========================  PROCESSING FILE  =======================\n\nFILENAME: missing.qrl\n\nERROR   (    1) in: none\n       Error opening file "missing.qrl"'
dribble=$(cat "$WORK/drib.txt"; printf x)
dribble=${dribble%x}
[[ "$dribble" == "$run_text"* ]] || fail "the dribble file does not start with the run's text"
[[ "$dribble" == *$'====================  NOLT ANALYSIS COMPLETED  ===================\n\n' ]] ||
  fail "the dribble file does not end with the closing banner"
[[ "$dribble" == *$'\e'* ]] && fail "the dribble file holds colour codes"

# A dribble file named like a rule file of the list is refused.
printf '(defrule r (a) => (assert (b)))\n' > "$WORK/rules.qrl"
cp "$WORK/rules.qrl" "$WORK/rules.orig"
add_names rules.qrl
keys M-f
wait_for "Move To The Bottom"
keys Down Down Down Down Enter
wait_for "Enter The File Name"
type_text "./rules.qrl"
keys Enter
wait_for "is a rule file of the list"
keys x
wait_gone "is a rule file of the list"
wait_cells 7 10 "$(menu_row 18 "Dribble On ")"
cmp -s "$WORK/rules.qrl" "$WORK/rules.orig" || fail "a rule file was overwritten"

# A rule file added after the dribble file was opened: the run stops it.
# The menu is still open on the dribble item.
keys Enter
wait_for "Enter The File Name"
type_text "late.qrl"
keys Enter
wait_cells 7 10 "$(menu_row 18 "Dribble Off")"
keys Escape
wait_gone "Move To The Bottom"
printf 'text' > "$WORK/late.qrl"
add_names late.qrl
keys M-s
wait_for "Clear NOLT Win"
keys Down Enter
sleep 0.3
keys Escape
wait_gone "Clear NOLT Win"
keys M-r
wait_for "NOLT ANALYSIS COMPLETED"
keys Home
wait_row 4 "$(out_row 'ERROR: dribble file "late.qrl" is a rule file of the list; dribbling stopped.')"
wait_row 6 "$(out_row "           NOLT Version 1.2 (5/89)")"
[[ "$(cat "$WORK/late.qrl")" == "text" ]] || fail "the dribble file was written after the refusal"
keys M-f
wait_for "Move To The Bottom"
wait_cells 7 10 "$(menu_row 18 "Dribble On ")"
keys Escape
wait_gone "Move To The Bottom"
exit_nolt
echo "PASS"
