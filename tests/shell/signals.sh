#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP end the shell with the terminal restored.
source "$(dirname "$0")/lib/tmux.bash"

for sig in TERM INT HUP; do
  start_nolt
  wait_for "List of Files"
  pane=$(tmux -L "$SOCKET" display-message -p -t "$SESSION" '#{pane_pid}')
  pid=""
  for _ in $(seq 50); do
    pid=$(ps -o pid= --ppid "$pane" | head -1 | tr -d ' ')
    [[ -n "$pid" ]] && break
    sleep 0.1
  done
  [[ -n "$pid" ]] || fail "no nolt process under the pane"
  kill -"$sig" "$pid"
  wait_for "[nolt exit 1]"
  wait_for "[tty icanon]"
  screen | grep -qF "List of Files" && fail "the shell's screen is left after SIG$sig"
  stop_nolt
done
echo "PASS"
