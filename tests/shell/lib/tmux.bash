# Helpers for the terminal tests of the menu shell: each test sources this
# file, starts nolt in a private tmux server and reads its screen.
# Every wait is bounded; the server and the work directory go at exit.

export LC_ALL=C.UTF-8  # columns count characters, not bytes
NOLT=$(realpath "${1:?usage: $0 path-to-nolt}")
WAIT_LIMIT=${WAIT_LIMIT:-10}
SOCKET_BASE="nolt-test-$$-$RANDOM"
STARTS=0
SOCKET="$SOCKET_BASE-0"
WORK=$(mktemp -d /tmp/nolt-shell-test.XXXXXX)
SESSION=nolt

cleanup() {
  local i
  for ((i = 0; i <= STARTS; ++i)); do tmux -L "$SOCKET_BASE-$i" kill-server 2>/dev/null; done
  rm -rf "$WORK"
}

# Ends the tmux server of the last start.
stop_nolt() { tmux -L "$SOCKET" kill-server 2>/dev/null; }
trap cleanup EXIT

# The pane as text, one line per screen row.
screen() { tmux -L "$SOCKET" capture-pane -p -t "$SESSION"; }

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  screen >&2 2>/dev/null
  exit 1
}

# start_nolt [columns lines]: runs nolt in $WORK; when it ends the pane
# shows "[nolt exit N]", then whether the terminal is back in canonical mode
# ("[tty icanon]" or "[tty -icanon]") and echoes again ("[tty echo]" or
# "[tty -echo]").
start_nolt() {
  local cols=${1:-80} lines=${2:-25}
  STARTS=$((STARTS + 1))
  SOCKET="$SOCKET_BASE-$STARTS"  # a new server each time
  tmux -L "$SOCKET" -f /dev/null new-session -d -s "$SESSION" -x "$cols" -y "$lines" \
    "cd '$WORK' && env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen '$NOLT'; \
     echo \"[nolt exit \$?]\"; stty -a | tr ' ;' '\\n\\n' | grep -x -e -icanon -e icanon -e -echo -e echo | sed 's/.*/[tty &]/'; sleep 600" \
    || fail "tmux cannot start"
}

keys() { tmux -L "$SOCKET" send-keys -t "$SESSION" "$@"; }
type_text() { tmux -L "$SOCKET" send-keys -t "$SESSION" -l "$1"; }

# wait_for TEXT: until the screen contains TEXT.
wait_for() {
  local deadline=$((SECONDS + WAIT_LIMIT))
  while ((SECONDS < deadline)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "timed out waiting for: $1"
}

# wait_gone TEXT: until the screen no longer contains TEXT.
wait_gone() {
  local deadline=$((SECONDS + WAIT_LIMIT))
  while ((SECONDS < deadline)); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  fail "timed out waiting for this to go: $1"
}

# row N: screen row N (0 first).
row() { screen | sed -n "$(($1 + 1))p"; }

# wait_row N TEXT: until screen row N is exactly TEXT (trailing blanks are
# not kept by capture-pane).
wait_row() {
  local deadline=$((SECONDS + WAIT_LIMIT))
  while ((SECONDS < deadline)); do
    [[ "$(row "$1")" == "$2" ]] && return 0
    sleep 0.1
  done
  fail "row $1 is not: '$2' but: '$(row "$1")'"
}

# cells N FROM COUNT: COUNT characters of row N from column FROM.
cells() { local r; r=$(row "$1"); printf '%s' "${r:$2:$3}"; }

wait_cells() {
  local deadline=$((SECONDS + WAIT_LIMIT))
  while ((SECONDS < deadline)); do
    [[ "$(cells "$1" "$2" ${#3})" == "$3" ]] && return 0
    sleep 0.1
  done
  fail "row $1 from column $2 is not: '$3' but: '$(cells "$1" "$2" ${#3})'"
}

# A line of N copies of a character.
repeat() { local s; printf -v s '%*s' "$2" ''; printf '%s' "${s// /$1}"; }

# Blank output row: the side borders around 78 blanks (trimmed).
BLANK_ROW="║$(repeat ' ' 78)║"

# The exit through Ctrl-C and the question; the terminal must be restored
# (canonical mode and echo).
exit_nolt() {
  keys C-c
  wait_for "Exit NOLT?"
  keys Enter
  wait_for "[nolt exit 1]"
  wait_for "[tty icanon]"
  wait_for "[tty echo]"
}

# A string of width blanks with text placed at the given columns.
place() {
  local line=$(repeat ' ' "$1"); shift
  while (($# >= 2)); do
    line="${line:0:$1}$2${line:$(($1 + ${#2}))}"
    shift 2
  done
  printf '%s' "$line"
}

# A pull-down menu row: the label centred in the inner width (the odd blank
# goes left), between double verticals.
menu_row() {
  local width=$1 label=$2
  printf '║%s║' "$(place "$width" $(((width - ${#label} + 1) / 2)) "$label")"
}

# Adds names to the file list through the File menu's add mode.
add_names() {
  keys M-f
  wait_for "Move To The Bottom"
  keys Enter
  local name
  for name in "$@"; do
    type_text "$name"
    wait_for "$name"
    keys Enter
    sleep 0.3
  done
  # The panel covers the menu while the mode runs; the menu comes back on
  # top when the mode ends.
  keys Escape
  wait_for "Move To The Bottom"
  keys Escape
  wait_gone "Move To The Bottom"
}

# Opens the dribble file NAME through the File menu and closes the menu.
open_dribble() {
  keys M-f
  wait_for "Move To The Bottom"
  keys Down Down Down Down Enter
  wait_for "Enter The File Name"
  type_text "$1"
  wait_for "$1"
  keys Enter
  wait_gone "Enter The File Name"
  wait_cells 7 10 "$(menu_row 18 "Dribble Off")"
  keys Escape
  wait_gone "Move To The Bottom"
}

# The output rows 3 to L-2 as text.
output_rows() { screen | sed -n "4,$(($1 - 1))p"; }

# An output row: text in the 78 columns between the side borders.
out_row() { printf '║%s║' "$(place 78 0 "$1")"; }

# attr_at ROW COL: the colours of one cell as "fg/bg", with "/bold" when it
# is bold, read from the pane with its attributes (8-colour terminal: the
# bright colours of the PC palette show as bold). A colour left at the
# terminal's default shows as "d".
attr_at() {
  local want_row=$1 want_col=$2 fg=d bg=d bold="" r=0 line i col ch seq code
  local -a lines codes
  mapfile -t lines < <(tmux -L "$SOCKET" capture-pane -e -p -t "$SESSION")
  for ((r = 0; r <= want_row && r < ${#lines[@]}; ++r)); do
    line=${lines[$r]}
    col=0
    for ((i = 0; i < ${#line}; ++i)); do
      ch=${line:$i:1}
      if [[ "$ch" == $'\e' && "${line:$((i + 1)):1}" == "[" ]]; then
        seq=${line:$((i + 2))}
        seq=${seq%%m*}
        i=$((i + 2 + ${#seq}))
        IFS=';' read -r -a codes <<< "${seq:-0}"
        for code in "${codes[@]}"; do
          code=$((10#${code:-0}))
          if ((code == 0)); then fg=d; bg=d; bold=""
          elif ((code == 1)); then bold="/bold"
          elif ((code == 22)); then bold=""
          elif ((code >= 30 && code <= 37)); then fg=$((code - 30))
          elif ((code == 39)); then fg=d
          elif ((code >= 40 && code <= 47)); then bg=$((code - 40))
          elif ((code == 49)); then bg=d
          fi
        done
        continue
      fi
      if ((r == want_row && col == want_col)); then
        printf '%s/%s%s' "$fg" "$bg" "$bold"
        return 0
      fi
      col=$((col + 1))
    done
  done
  printf 'none'
}

# wait_attr ROW COL ATTR: until the cell has the colours ATTR (as attr_at).
wait_attr() {
  local deadline=$((SECONDS + WAIT_LIMIT)) got
  while ((SECONDS < deadline)); do
    got=$(attr_at "$1" "$2")
    [[ "$got" == "$3" ]] && return 0
    sleep 0.1
  done
  fail "cell $1,$2 has colours $got, not $3"
}
