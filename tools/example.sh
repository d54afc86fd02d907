#!/usr/bin/env bash
# Builds NOLT and runs it on the bundled example rule base.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target nolt
cd examples
../build/nolt -e library-defs.qrl library.qrl || true
