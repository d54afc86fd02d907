#!/usr/bin/env bash
# Builds the fuzz targets with clang and fuzzes each of them for the given
# number of seconds of wall-clock time, on several cores at once.
#
#   bash tools/fuzz.sh SECONDS [JOBS]
#
# JOBS (default: the number of cores less four, at least one) processes run
# per target. Each target grows its own working corpus in
# build-fuzz/corpus-TARGET, seeded from tests/fuzz/corpus_*; an input that
# crashes, hangs or leaks lands in build-fuzz/findings-TARGET, and the
# script then fails. Add the minimised finding to tests/fuzz/corpus_* (and a
# test) once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [JOBS]" >&2
  exit 2
fi
seconds=$1
jobs=${2:-$(( $(nproc) > 5 ? $(nproc) - 4 : 1 ))}

bash tools/deps.sh
CC=clang CXX=clang++ cmake -S tests/fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"

found=0
for target in rules trace; do
  work=build-fuzz/corpus-$target
  findings=build-fuzz/findings-$target
  logs=build-fuzz/logs-$target
  mkdir -p "$work" "$findings" "$logs"
  echo "fuzzing $target for $seconds s with $jobs jobs"
  # The logs of the jobs go into the current directory.
  (cd "$logs" && ../fuzz_"$target" -jobs="$jobs" -workers="$jobs" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -artifact_prefix="$PWD/../findings-$target/" \
      "$PWD/../corpus-$target" "$PWD/../../tests/fuzz/corpus_$target" >/dev/null 2>&1) || true
  grep -h "^stat::\|cov:" "$logs"/fuzz-*.log 2>/dev/null | tail -n 1 || true
  if compgen -G "$findings/*" >/dev/null; then
    echo "$target: findings in $findings:"
    ls "$findings"
    found=1
  fi
done
exit "$found"
