#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Tolvane and runs the whole test suite:
# the normal build with warnings as errors, the same suite under
# AddressSanitizer with UndefinedBehaviorSanitizer, and again under
# ThreadSanitizer (tests/tsan.supp lists the reports inside uninstrumented
# system libraries), and a short run of every fuzz target; then
# builds the Debian package from the normal build, installs it, runs the
# installed program and removes the package again.
#
#   scripts/test.sh           everything
#   scripts/test.sh --quick   the normal build and its package only
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
[[ "${1:-}" == "--quick" ]] && quick=true

scripts/setup.sh
jobs=$(nproc)

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DTOLVANE_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
}

run_suite() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

echo "== normal build"
configure_and_build build
run_suite build

if ! $quick; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  configure_and_build build-asan -DTOLVANE_ASAN=ON -DCMAKE_BUILD_TYPE=Debug
  # Every wait of the desktop tests is multiplied by this one factor.
  TOLVANE_TEST_WAIT_SCALE=2 \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan

  echo "== ThreadSanitizer"
  configure_and_build build-tsan -DTOLVANE_TSAN=ON -DTOLVANE_CORE_ONLY=OFF -DCMAKE_BUILD_TYPE=Debug
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp:print_suppressions=0
  export TOLVANE_TEST_WAIT_SCALE=3
  # The desktop tests (X11 and Wayland) drive a whole session with
  # deadlines of seconds: under ThreadSanitizer they run one at a time,
  # after the rest, with the machine to themselves.
  run_suite build-tsan -LE 'e2e|wayland|browser'
  # Each browser test starts a real browser: after the rest, a few at a time.
  run_suite build-tsan -L browser -j 3
  run_suite build-tsan -L 'e2e|wayland' -j 1
  unset TSAN_OPTIONS TOLVANE_TEST_WAIT_SCALE

  echo "== Fuzz targets, a fixed number of runs of each from a fixed seed (scripts/fuzz.sh)"
  scripts/fuzz.sh smoke
fi

echo "== Debian package: build, install, run, remove"
packaging/check_deb.sh build
echo "== all test runs passed"
