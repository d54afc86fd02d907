#!/usr/bin/env bash
# Measures how NOLT's time and memory grow with its input.
#
#   bash bench/run.sh [path/to/nolt] [sizes...]
#
# Generates rule bases of 10k, 100k and 1M lines (or the given sizes) in
# three shapes: "rules" (rules named in ascending order), "facts" (one huge
# deffacts) and "relations" (many declared relations and variables); and a
# dribble trace of as many events, read after a small rule base. NOLT runs
# on each with -r -x -e -c (the trace with -r -x -e -t), output discarded.
# Per size it prints the input's size, the best wall time of RUNS runs (15,
# run in rounds over the sizes of a shape),
# the peak resident memory, the time ratio to the previous size, the time
# of `wc -w` on the same file, the ratio to it of NOLT's time with -r -x -e
# alone (no definition file), and the ratio of peak memory to input size.
# First it prints the peak memory of a run on a one-line file: the fixed
# cost that every run has, whatever its input.
# Without a binary it builds build/nolt first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 1 ] && [ -x "$1" ]; then
  nolt=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  shift
else
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build" -j"$(nproc)" --target nolt >/dev/null
  nolt=$root/build/nolt
fi
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
work=$(mktemp -d "${TMPDIR:-/tmp}/nolt-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Runs per timing (RUNS in the environment, default 15). A shared
# machine's speed comes and goes, and the best of several runs shows the
# program's own cost. The runs go in rounds: each round runs every size of
# a shape once, with and without the definition file, and `wc -w` beside
# each, so that all the timings of a shape meet the same spells of load and
# the ratios between them compare like with like.
runs=${RUNS:-15}

# run_us COMMAND...: the wall time of one run, in microseconds.
run_us() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 ))
}

# seconds US: microseconds as seconds.
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }

# keep_best NAME I US: lowers best_NAME[I] to US when US is smaller or the
# entry is still unset.
keep_best() {
  local -n best=best_$1
  if [ -z "${best[$2]:-}" ] || [ "$3" -lt "${best[$2]}" ]; then best[$2]=$3; fi
}

# peak_kb COMMAND...: the peak resident set of one run, in kilobytes.
peak_kb() {
  /usr/bin/time -f '%M' -o peak.txt "$@" >/dev/null 2>&1 || true
  tail -n 1 peak.txt
}

label() { awk -v n="$1" 'BEGIN { if (n >= 1e6 && n % 1e6 == 0) printf "%dM", n / 1e6; else if (n >= 1e3 && n % 1e3 == 0) printf "%dk", n / 1e3; else printf "%d", n }'; }

awk -v shape=trace-defs -f "$root/bench/generate.awk" >trace-defs.qrl

# The fixed cost: NOLT's peak memory on a one-line rule file.
echo '(defrule empty =>)' >empty.qrl
awk -v kb="$(peak_kb "$nolt" -r -x -e empty.qrl)" 'BEGIN { printf "fixed cost: %.1f MB peak on a one-line rule file\n", kb / 1024 }'
printf '%-10s %6s %8s %8s %9s %7s %7s %8s %7s\n' shape lines MB "time s" "peak MB" "x prev" "wc -w s" "rxe/wc" "mem/in"
for shape in rules facts relations trace; do
  inputs=()
  for n in "${sizes[@]}"; do
    inputs+=("$shape-$(label "$n")")
    awk -v shape="$shape" -v lines="$n" -f "$root/bench/generate.awk" >"${inputs[-1]}"
  done
  # cmd_for I / rxe_for I: the timed commands for the size in place I.
  cmd_for() {
    if [ "$shape" = trace ]; then
      cmd=("$nolt" -r -x -e -t "${inputs[$1]}" trace-defs.qrl)
    else
      cmd=("$nolt" -r -x -e -c "defs-$1.out" "${inputs[$1]}")
    fi
  }
  rxe_for() {
    if [ "$shape" = trace ]; then rxe=("${cmd[@]}"); else rxe=("$nolt" -r -x -e "${inputs[$1]}"); fi
  }
  best_cmd=(); best_rxe=(); best_wc=()
  for _ in $(seq "$runs"); do
    for i in "${!inputs[@]}"; do
      cmd_for "$i"
      keep_best cmd "$i" "$(run_us "${cmd[@]}")"
      if [ "$shape" != trace ]; then
        rxe_for "$i"
        keep_best rxe "$i" "$(run_us "${rxe[@]}")"
      fi
      keep_best wc "$i" "$(run_us wc -w "${inputs[$i]}")"
    done
  done
  prev=""
  for i in "${!inputs[@]}"; do
    cmd_for "$i"
    [ "$shape" = trace ] && best_rxe[i]=${best_cmd[i]}
    t=$(seconds "${best_cmd[i]}")
    r=$(seconds "${best_rxe[i]}")
    w=$(seconds "${best_wc[i]}")
    kb=$(peak_kb "${cmd[@]}")
    bytes=$(wc -c <"${inputs[i]}")
    awk -v s="$shape" -v n="$(label "${sizes[i]}")" -v b="$bytes" -v t="$t" -v kb="$kb" -v p="$prev" -v w="$w" -v r="$r" 'BEGIN {
      printf "%-10s %6s %8.1f %8.3f %9.1f %7s %7.3f %8.1f %7.2f\n", s, n, b / 1e6, t, kb / 1024,
             (p == "" ? "-" : sprintf("%.1f", t / p)), w, (w > 0 ? r / w : 0), kb * 1024 / b
    }'
    prev=$t
  done
  rm -f "${inputs[@]}" defs-*.out
done
