# Helpers for the pathological-input tests. Each test script sources this
# file with the nolt binary as its first argument, writes its inputs into a
# fresh scratch directory and checks every run with run_nolt and the
# expect_* functions; the script fails at the end if any check failed.
set -uo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/nolt" >&2
  exit 2
fi
NOLT=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/nolt-scale.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
cd "$SCRATCH" || exit 2

# Seconds one run may take. Sanitizer builds are several times slower than
# plain ones; the limit is about ten times what a plain build needs.
RUN_LIMIT=${NOLT_SCALE_TIMEOUT:-60}
failures=0
current=""

fail() {
  echo "FAIL [$current]: $*" >&2
  failures=$((failures + 1))
}

# Writes count copies of text (no separator) to standard output.
repeat() {
  local count=$1 text=$2
  yes -- "$text" | head -n "$count" | tr -d '\n'
}

# run_nolt NAME ARGS...: runs nolt in the scratch directory with a time
# limit, output in NAME.out; checks the exit status (always 1) and that the
# run reached the closing banner and the final line feed after it.
run_nolt() {
  current=$1
  shift
  local started=$SECONDS status
  timeout "$RUN_LIMIT" "$NOLT" "$@" >"$current.out" 2>"$current.err"
  status=$?
  if [ "$status" -eq 124 ]; then
    fail "no end within $RUN_LIMIT s"
    return
  fi
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1 (stderr: $(head -c 300 "$current.err"))"
  [ -s "$current.err" ] && fail "wrote to stderr: $(head -c 300 "$current.err")"
  local banner='====================  NOLT ANALYSIS COMPLETED  ==================='
  cmp -s <(tail -c $((${#banner} + 4)) "$current.out") <(printf '\n\n%s\n\n' "$banner") ||
    fail "the output does not end in the closing banner"
  echo "ran  $current ($((SECONDS - started)) s)"
}

# expect_line TEXT: the output of the last run holds a line equal to TEXT.
expect_line() {
  grep -qxF -- "$1" "$current.out" || fail "no line: $1"
}

# expect_count N TEXT: exactly N output lines equal TEXT.
expect_count() {
  local n
  n=$(grep -cxF -- "$2" "$current.out")
  [ "$n" -eq "$1" ] || fail "$n lines (expected $1): $2"
}

# expect_no_line PATTERN: no output line matches the extended regex.
expect_no_line() {
  if grep -qE -- "$1" "$current.out"; then
    fail "unexpected line: $(grep -m1 -E -- "$1" "$current.out")"
  fi
}

# expect_smaller_than BYTES: the output of the last run is smaller than that.
expect_smaller_than() {
  local size
  size=$(wc -c <"$current.out")
  [ "$size" -lt "$1" ] || fail "output of $size bytes, expected under $1"
}

finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  exit 0
}
