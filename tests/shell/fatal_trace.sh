#!/usr/bin/env bash
# A fatal end inside the shell: a Run with the trace option on and a trace
# file that cannot be opened. The dribble file is closed first with all of
# the run's text in it, the screen library ends, then the message is printed
# on the restored terminal and the process ends with status 1.
source "$(dirname "$0")/lib/tmux.bash"

# A rule file with warnings and an error, so that the run writes its banners
# and diagnostics before it turns to the trace file.
printf '(defrule r (a) => (assert (b)))\n(foo bar)\n' > "$WORK/rules.qrl"
# What the window shows of the run up to the fatal end, in the order the
# run writes it: the opening banners, the file's banner and diagnostics,
# its closing banner, then the message about the trace file.
opening=$'\n           NOLT Version 1.2 (5/89)\nQUARL NOLT Tool\n\n\n========================  PROCESSING FILE  =======================\n\nFILENAME: rules.qrl\n'
expected="$opening"$'
Warning (    1) in: r
       Relation <a> used prior to its definition.
Warning (    1) in: r
       Relation <b> used prior to its definition.
ERROR   (    2) in: none
       Expected a defrule, deffacts, defrelation, defexternal, or deftemplate construct but found a foo construct.
        Check that all constructs have the proper number of matching parentheses.


===================  FINISHED PROCESSING FILE  ===================
Can\'t open trace file \n'

start_nolt
wait_for "List of Files"
add_names rules.qrl
wait_cells 8 5 "│rules.qrl"

# The trace option, the last Options item (Up from the first wraps to it).
keys M-o
wait_for "Check Quarl Trace File"
keys Up Enter
wait_for "Enter the name of the trace file"
type_text "nothere.trc"
wait_for "nothere.trc"
keys Enter
wait_gone "Enter the name of the trace file"
keys Escape
wait_gone "Check Quarl Trace File"
wait_cells 6 50 "║Name of the Dribble File  ║"
wait_cells 7 50 "║nothere.trc$(repeat ' ' 15)║"
[[ -e "$WORK/nothere.trc" ]] && fail "the trace file exists"

# The dribble file.
open_dribble drib.txt
[[ -f "$WORK/drib.txt" ]] || fail "the dribble file is not created"

# From here on every byte the program writes to the terminal is recorded.
tmux -L "$SOCKET" pipe-pane -t "$SESSION" -o "cat > '$WORK/pane.raw'" ||
  fail "the pane's output cannot be recorded"
keys M-r
wait_for "[nolt exit "
exit_line=$(screen | grep -F "[nolt exit ")
[[ "$exit_line" == "[nolt exit 1]" ]] || fail "the shell ended with: $exit_line"
wait_for "[tty echo]"
screen | grep -qxF "[tty icanon]" || fail "the terminal is left out of canonical mode"

# The window is gone and the message stands on the terminal just before the
# exit status, on its own line.
for text in "List of Files" "Name of the Dribble File" "NOLT Version" "║" "═"; do
  screen | grep -qF -- "$text" && fail "the shell's screen is left after the fatal end: $text"
done
before_exit=$(screen | awk '$0 == "[nolt exit 1]" { print previous; exit } { previous = $0 }')
[[ "$before_exit" == "Can't open trace file" ]] ||
  fail "the message is not on the line before the exit status"
[[ $(screen | grep -cF "Can't open trace file") == 1 ]] ||
  fail "the message is printed more than once"

# In the recorded output the window drew the run's text, then the screen
# library left the full-screen mode, and only then came the message.
deadline=$((SECONDS + WAIT_LIMIT))
until grep -qaF '[tty echo]' "$WORK/pane.raw" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "the recorded output does not reach the end"
  sleep 0.1
done
tmux -L "$SOCKET" pipe-pane -t "$SESSION"  # stops the recording
raw=$(cat "$WORK/pane.raw")
leave=$'\e[?1049l'
[[ "$raw" == *"$leave"* ]] || fail "the screen library did not end (no return to the normal screen)"
in_window=${raw%"$leave"*}
after_end=${raw##*"$leave"}
for text in "NOLT Version 1.2 (5/89)" "QUARL NOLT Tool" "PROCESSING FILE" "FILENAME: rules.qrl" \
            "FINISHED PROCESSING FILE" "Can't open trace file"; do
  [[ "$in_window" == *"$text"* ]] || fail "the window did not show: $text"
done
[[ "$after_end" == *"Can't open trace file "$'\r\n'*"[nolt exit 1]"* ]] ||
  fail "the message is not printed after the screen library ended"
cursor_or_erase=$'\e''\[[0-9;]*[HJ]'
[[ "$after_end" =~ $cursor_or_erase ]] &&
  fail "the screen is drawn on after the screen library ended"

# The dribble file holds the whole run up to the fatal end, closed and
# without colour codes.
dribble=$(cat "$WORK/drib.txt"; printf x)
dribble=${dribble%x}
[[ "$dribble" == "$opening"* ]] || fail "the dribble file lacks the opening banners"
[[ "$dribble" == "$expected" ]] || {
  diff <(printf '%s' "$expected") "$WORK/drib.txt" >&2
  fail "the dribble file does not hold the run's text up to the fatal end"
}
echo "PASS"
