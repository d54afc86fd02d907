#!/usr/bin/env bash
# Runs two NOLT binaries on the benchmark's inputs and the bundled examples
# and reports any difference in what they print, the definition files they
# write or their exit status: a speed-up must change none of them.
#
#   bash bench/compare.sh OLD_NOLT NEW_NOLT [lines]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OLD_NOLT NEW_NOLT [lines]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
new=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
lines=${3:-20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/nolt-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
for shape in rules facts relations trace trace-defs; do
  awk -v shape="$shape" -v lines="$lines" -f "$root/bench/generate.awk" >"$shape.qrl"
done
cp "$root"/examples/* .
failed=0
# check NAME ARGS...: runs both binaries with ARGS in fresh directories.
check() {
  local name=$1; shift
  for side in old new; do
    rm -rf "$side" && mkdir "$side"
    local bin=$old; [ "$side" = new ] && bin=$new
    (cd "$side" && set +e; "$bin" "$@" >stdout 2>stderr </dev/null; echo "exit $?" >>stdout)
  done
  if ! diff -r old new >"$name.diff"; then
    echo "DIFFERENT: $name ($*)"; head -20 "$name.diff"; failed=1
  else
    echo "same: $name"
  fi
}
for shape in rules facts relations; do
  check "$shape-rxec" -r -x -e -c defs.out "../$shape.qrl"
  check "$shape-vl" -r -x -e -v -l -m 5 "../$shape.qrl"
  check "$shape-sd" -s -d -x "../$shape.qrl"
done
check trace -r -x -e -t ../trace.qrl ../trace-defs.qrl
check library -r -x -e -c defs.out ../library-defs.qrl ../library.qrl
check library-trace -r -x -e -v -t ../library.trace ../library-defs.qrl ../library.qrl
exit $failed
