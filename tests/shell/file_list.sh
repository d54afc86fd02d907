#!/usr/bin/env bash
# The four modes of the file list editor and their order rules; a run reads
# the files in list order.
source "$(dirname "$0")/lib/tmux.bash"
start_nolt
wait_for "List of Files"

# expect_list NAME...: the rows of the list area, the rest empty.
expect_list() {
  local k=1 name
  for name in "$@"; do
    wait_cells $((7 + k)) 5 "│$(place 41 0 "$name")│"
    k=$((k + 1))
  done
  for ((; k <= 10; ++k)); do wait_cells $((7 + k)) 5 "│$(repeat ' ' 41)│"; done
}
marker_on() { wait_cells $((7 + $1)) 3 "→"; }
# open_mode N: the File menu's item N.
open_mode() {
  keys M-f
  wait_for "Move To The Bottom"
  local i
  for ((i = 1; i < $1; ++i)); do keys Down; done
  sleep 0.2
  keys Enter
}
end_mode() {
  keys Escape
  wait_for "Move To The Bottom"
  keys Escape
  wait_gone "Move To The Bottom"
}

add_names 1 2 3 4 5
expect_list 1 2 3 4 5

open_mode 3                      # Move To The Top: marker on the last name
marker_on 5
keys Up Up Enter
expect_list 3 1 2 4 5
marker_on 1
end_mode

open_mode 4                      # Move To The Bottom: marker on row 1
marker_on 1
keys Down Down Enter
expect_list 3 1 4 5 2
marker_on 5
end_mode

open_mode 2                      # Remove File: Up from row 1 wraps
marker_on 1
keys Up
marker_on 5
keys Enter                       # the last name goes; marker to the new last
expect_list 3 1 4 5
marker_on 4
end_mode

# A run reads the files in list order.
keys M-r
wait_for "NOLT ANALYSIS COMPLETED"
keys Home
sleep 0.3
seen=$(screen)
keys NPage
sleep 0.3
order=$(printf '%s\n%s\n' "$seen" "$(screen)" | grep -o 'FILENAME: [^ ║]*' |
        awk '!seen[$0]++' | tr '\n' ' ')
[[ "$order" == "FILENAME: 3 FILENAME: 1 FILENAME: 4 FILENAME: 5 " ]] || fail "run order: $order"

open_mode 1                      # Add File: marker on the empty row
marker_on 5
keys Up
marker_on 4
type_text "z"                    # typing only on the empty row
sleep 0.3
expect_list 3 1 4 5
keys C-d                         # Ctrl-D deletes the name under the marker
expect_list 3 1 4
marker_on 4
long=$(repeat L 39)
type_text "${long}X"             # the 40th character is refused
wait_for "$long"
sleep 0.3
expect_list 3 1 4 "$long"
keys Escape                      # refused while a name is half typed
sleep 0.3
keys BSpace
expect_list 3 1 4 "$(repeat L 38)"
keys Enter
marker_on 5
for n in a b c d e f; do type_text "$n"; keys Enter; sleep 0.1; done
expect_list 3 1 4 "$(repeat L 38)" a b c d e f
marker_on 11
type_text "q"                    # an eleventh name: the maximum question
wait_for "Maximum number of files is 10, Return to File menu ?"
keys Escape
wait_gone "Maximum number of files"
marker_on 11
type_text "q"
wait_for "Maximum number of files is 10, Return to File menu ?"
keys Enter
wait_gone "Maximum number of files"
wait_for "Move To The Bottom"
keys Escape
wait_gone "Move To The Bottom"

# Removing every name; Enter on the empty list beeps and changes nothing.
open_mode 2
for i in $(seq 10); do keys Enter; sleep 0.1; done
expect_list
marker_on 1
keys Enter
sleep 0.2
marker_on 1
end_mode
# Modes other than Add end at once on an empty list.
open_mode 3
sleep 0.3
screen | grep -qF "→" && fail "move to the top opened on an empty list"
keys Escape
wait_gone "Move To The Bottom"
exit_nolt
echo "PASS"
