#!/usr/bin/env bash
# Long lines wrap after 78 characters (a text of 200 characters fills two
# full lines and 44 characters of a third), the dribble file receives the
# same text unwrapped, and after more than 63 lines Home shows the oldest of
# the last 63.
source "$(dirname "$0")/lib/tmux.bash"
# A construct name of 89 characters makes the message line 200 long.
f89=$(repeat f 89)
printf '(%s bar)\n' "$f89" > "$WORK/long.qrl"
printf '(defrule r (a) => (assert (b)))\n' > "$WORK/w.qrl"
start_nolt
wait_for "List of Files"
add_names long.qrl w.qrl w.qrl w.qrl w.qrl

open_dribble drib.txt
keys M-r
wait_for "NOLT ANALYSIS COMPLETED"
# The run's end flushes the dribble file; the panel stays hidden.
sleep 0.3

line="       Expected a defrule, deffacts, defrelation, defexternal, or deftemplate construct but found a $f89 construct."
((${#line} == 200)) || fail "the test's line is ${#line} long"
grep -qxF -- "$line" "$WORK/drib.txt" || fail "the dribble file lacks the unwrapped line"

# The window's lines: each line of the dribble text cut into pieces of 78
# (a line of exactly 78 characters ends, and an empty line follows), then
# the empty line being written.
mapfile -t text < "$WORK/drib.txt"
pieces=()
for l in "${text[@]}"; do
  for ((i = 0; i <= ${#l} / 78; ++i)); do pieces+=("${l:$((i * 78)):78}"); done
done
pieces+=("")
((${#pieces[@]} > 63)) || fail "only ${#pieces[@]} lines of output"
kept=("${pieces[@]: -63}")

keys Home
wait_row 3 "$(out_row "${kept[0]}")"
for ((r = 0; r < 21; ++r)); do wait_row $((3 + r)) "$(out_row "${kept[$r]}")"; done
exit_nolt

# The 200 characters in the window: 78, 78 and 44 on three rows.
start_nolt
wait_for "List of Files"
add_names long.qrl
keys M-r
wait_for "NOLT ANALYSIS COMPLETED"
keys Home
wait_row 12 "$(out_row "ERROR   (    1) in: none")"
wait_row 13 "$(out_row "${line:0:78}")"
wait_row 14 "$(out_row "${line:78:78}")"
wait_row 15 "$(out_row "${line:156}")"
((${#line} - 156 == 44)) || fail "the third piece is not 44 long"
wait_row 16 "$(out_row "        Check that all constructs have the proper number of matching parenthes")"
exit_nolt
echo "PASS"
