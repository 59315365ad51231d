#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer programs (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz) and runs them, all at once.
#
#   scripts/fuzz.sh smoke [SECONDS]          each program SECONDS (5) from the seeds
#   scripts/fuzz.sh long [SECONDS] [NAME...] each program SECONDS (600), keeping
#                                            what it finds in build-fuzz/corpus/NAME
#
# The seeds are in fuzz/seeds/NAME and are never written to. An input that
# makes a program fail is saved as build-fuzz/findings/NAME-crash-...; run
# the program on that file alone to see the failure again.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-smoke}
shift || true
case $mode in
  smoke) seconds=${1:-5} ;;
  long) seconds=${1:-600} ;;
  *)
    echo "usage: $0 smoke|long [SECONDS] [NAME...]" >&2
    exit 2
    ;;
esac
shift || true

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTOLVANE_WERROR=ON -DTOLVANE_FUZZ=ON \
  -DTOLVANE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tolvane_fuzzers

names=("$@")
if ((${#names[@]} == 0)); then
  names=(profile_file_fuzz markup_filter_fuzz html_text_fuzz url_fuzz http_response_fuzz rtf_reader_fuzz
         link_markup_fuzz)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/xdg-runtime"
mkdir -p "$build/findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$scratch/xdg-runtime

pids=()
for name in "${names[@]}"; do
  if [[ $mode == smoke ]]; then
    corpus=$scratch/corpus-$name
  else
    corpus=$build/corpus/$name
  fi
  mkdir -p "$corpus"
  # New inputs go to the first folder only; the seeds are read as well.
  "$build/fuzz/$name" "$corpus" "fuzz/seeds/$name" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" >"$scratch/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log")
    echo "$name: ${runs:-?} runs in ${seconds} s, nothing found"
  else
    echo "$name: FAILED; its log:"
    tail -n 60 "$scratch/$name.log"
    failed=1
  fi
done
exit $failed
