#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the benchmarks need (scripts/setup.sh --bench), builds a
# Release tree with them in build-bench and measures every figure side by
# side with its yardstick (bench/measure.py). The results of the run go to
# build-bench/bench-results.txt, the raw figures to bench-results.json.
# Warnings are not errors here: GCC 12 at -O3 warns falsely inside the
# standard library.
#
#   bench/run.sh                 the whole run, about five minutes once built
#   bench/run.sh --quick         fewer repetitions and a 10 s wake-up count
#   bench/run.sh --before BUILD  also measures the in-process figures of
#                                BUILD (a build-bench of the tree before a
#                                change) and reports each before and after
#   bench/run.sh --raw [ARGS]    only the Google Benchmark programs, each
#                                given ARGS, e.g. --benchmark_filter=Fetch
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_BENCH=ON \
  -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_CORE_ONLY=OFF -DTOLVANE_WERROR=OFF
cmake --build build-bench --target benchmarks bench_tools

if [[ "${1:-}" == "--raw" ]]; then
  shift
  for program in build-bench/bench/*_bench; do
    echo "== $(basename "$program")"
    "$program" "$@"
  done
  exit 0
fi
exec python3 bench/measure.py build-bench "$@"
