#!/usr/bin/env bash
# Configures a Release build with the benchmarks in build-bench, builds them
# and runs each one. Arguments go to every benchmark program, e.g.
#   bench/run.sh --benchmark_filter=Fetch --benchmark_repetitions=5
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_BENCH=ON \
  -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_CORE_ONLY=ON
cmake --build build-bench --target benchmarks

for program in build-bench/bench/*_bench; do
  echo "== $(basename "$program")"
  "$program" "$@"
done
