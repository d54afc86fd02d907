#!/usr/bin/env bash
# Builds NOLT twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole test suite in both builds;
# in between, replays the fuzz corpora through the libFuzzer targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

# Fuzz regression run: builds the two fuzz targets with clang and runs each
# once over every input of its seed corpus, which holds the inputs of earlier
# findings; no fuzzing happens here (tools/fuzz.sh SECONDS fuzzes).
CC=clang CXX=clang++ cmake -S tests/fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$jobs"
for target in rules trace; do
  build-fuzz/fuzz_"$target" -runs=0 tests/fuzz/corpus_"$target"
done

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DNOLT_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# Leak checks stay on: a record or block that nothing holds at exit fails
# the test that ran it.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$jobs")
