#!/usr/bin/env bash
# The definition file that -c writes for the bundled example is itself a
# valid input: read alone, with the generated declarations in place of the
# hand-written ones, or together with every rule file, NOLT finds nothing
# wrong in the definitions it wrote.
# Usage: library_definitions.sh NOLT REPOSITORY-ROOT   (exit 0 on success)
set -u

nolt=$(realpath "$1")
root=$2
work=$(mktemp -d /tmp/nolt-roundtrip-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/library-defs.qrl" "$root/examples/library.qrl" "$work/"
cd "$work" || exit 1

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The diagnostics printed while one file was read (with -v every file has
# its own banners): the lines from its FILENAME line to its closing banner.
section() {
  awk -v name="FILENAME: $2" '
    $0 == name { inside = 1; next }
    inside && /PROCESSING FILE/ { exit }
    inside { print }' "$1"
}

diagnostics() { grep -E '^(ERROR|Warning) +\(' || true; }

error_total() {
  sed -n 's/^Total number of Errors \.* \([0-9]*\)$/\1/p' "$1" | grep . || echo 0
}

"$nolt" -c defs.out library-defs.qrl library.qrl >first.txt
[ -s defs.out ] || fail "no definition file written"
for construct in "(defrelation book" "(defrelation hold" "(defrelation loan" \
                 "(defrelation member" "(defrelation request" "(defexternal due-date"; do
  grep -qF "$construct" defs.out 2>/dev/null || fail "defs.out lacks $construct"
done
grep -qF 'Storing definitions in file: defs.out' first.txt || fail "no storing line"

# Alone: every construct reads without a diagnostic.
"$nolt" -v defs.out >alone.txt
found=$(section alone.txt defs.out | diagnostics)
[ -z "$found" ] || fail "reading defs.out alone gives: $found"
grep -q 'Processing defexternal: due-date' alone.txt || fail "defexternal not read back"

# In place of the hand-written declarations, before the rules.
"$nolt" -v defs.out library.qrl >replaced.txt
found=$(section replaced.txt defs.out | diagnostics)
[ -z "$found" ] || fail "defs.out before the rules gives: $found"

# Together with both rule files: the definitions add no ERROR, in their own
# section or in total.
"$nolt" -v library-defs.qrl library.qrl defs.out >together.txt
found=$(section together.txt defs.out | grep '^ERROR' || true)
[ -z "$found" ] || fail "defs.out after the rule files gives: $found"
before=$(error_total first.txt)
after=$(error_total together.txt)
[ "$before" = "$after" ] || fail "errors rose from $before to $after with defs.out"

if [ "$failures" -ne 0 ]; then
  echo "(outputs in $work)"
  trap - EXIT
  exit 1
fi
echo "round trip of the example's definitions: ok"
exit 0
