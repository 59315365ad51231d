#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer programs (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz) and runs them, all at once.
#
#   scripts/fuzz.sh smoke [RUNS] [NAME...]   each program RUNS inputs (its own
#                                            number by default) from a fixed
#                                            random seed, from the seeds
#   scripts/fuzz.sh long [SECONDS] [NAME...] each program SECONDS (600), keeping
#                                            what it finds in build-fuzz/corpus/NAME
#
# The seeds are in fuzz/seeds/NAME and the inputs a program ever failed on
# in fuzz/regressions/NAME; both are read, never written to. A smoke run
# gives the same verdict on the same tree on every machine. An input that
# makes a program fail is saved as build-fuzz/findings/NAME-crash-...; the
# script prints it in base64 with the command that replays it (each input
# runs on fresh state, so it fails alone too). Keep it in
# fuzz/regressions/NAME once it is mended.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-smoke}
shift || true
case $mode in
  smoke) runs=${1:-} ;;
  long) seconds=${1:-600} ;;
  *)
    echo "usage: $0 smoke [RUNS] [NAME...] | long [SECONDS] [NAME...]" >&2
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
         link_markup_fuzz css_selector_fuzz)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/xdg-runtime"
mkdir -p "$build/findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$scratch/xdg-runtime

# The smoke run's inputs per program: a few seconds of each on this machine.
declare -A smoke_runs=(
  [profile_file_fuzz]=15000 [markup_filter_fuzz]=50000 [url_fuzz]=200000
  [html_text_fuzz]=30000 [http_response_fuzz]=3000 [rtf_reader_fuzz]=50000
  [link_markup_fuzz]=5000 [css_selector_fuzz]=100000
)

pids=()
for name in "${names[@]}"; do
  if [[ $mode == smoke ]]; then
    corpus=$scratch/corpus-$name
  else
    corpus=$build/corpus/$name
  fi
  mkdir -p "$corpus"
  if [[ $mode == smoke ]]; then
    # A fixed seed and number of runs rather than a time limit, so that a
    # slow machine runs the same inputs as a fast one.
    limit=(-seed=1 -runs="${runs:-${smoke_runs[$name]:-10000}}")
  else
    limit=(-max_total_time="$seconds")
  fi
  kept=()
  [[ -d fuzz/regressions/$name ]] && kept=("fuzz/regressions/$name")
  # New inputs go to the first folder only; the seeds and kept inputs are
  # read as well.
  "$build/fuzz/$name" "$corpus" "fuzz/seeds/$name" "${kept[@]}" "${limit[@]}" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" >"$scratch/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log")
    echo "$name: ${done_runs:-?} runs, nothing found"
  else
    echo "$name: FAILED; its log:"
    tail -n 60 "$scratch/$name.log"
    finding=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$scratch/$name.log" | tail -n 1)
    if [[ -n $finding && -f $finding ]]; then
      echo "$name: the input that failed, in base64:"
      base64 -w 0 "$finding"
      echo
      echo "$name: replay it with: $build/fuzz/$name $finding"
      echo "$name: or elsewhere: base64 -d >input <<<'...the text above...'; $build/fuzz/$name input"
    fi
    failed=1
  fi
done
exit $failed
