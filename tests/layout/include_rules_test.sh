#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The include rules that keep the program's parts apart, checked on every
# source file git tracks:
# - the folders without widgets (the core libraries, the browser renderer
#   and the launcher) include no Qt header, so `--check` runs without a
#   display and the core is tested without a window;
# - no folder of the core includes a header of the window's folders;
# - only the engine reads or writes the settings file itself.
#
#   include_rules_test.sh <source dir>
set -uo pipefail

cd "$1" || exit 1
if ! git ls-files >/dev/null 2>&1; then
  echo "not a git checkout: nothing to check"
  exit 77
fi

status=0
no_widgets=(http fetch history engine platform check render app/launcher)
core=(http fetch history engine platform check render)

# Lines of the tracked sources under the given folders that match an
# extended regular expression, as file:line:text.
includes_in() {
  local pattern=$1
  shift
  local folders=()
  for folder in "$@"; do
    [[ -d $folder ]] && folders+=("$folder")
  done
  ((${#folders[@]})) || return 0
  git grep -nE "$pattern" -- "${folders[@]/%//*.cpp}" "${folders[@]/%//*.h}"
}

fail() {
  echo "$1"
  printf '  %s\n' "${@:2}"
  status=1
}

qt=$(includes_in '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "${no_widgets[@]}")
[[ -z $qt ]] || fail "Qt headers in folders that must build without Qt:" "$qt"

up=$(includes_in '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(app|dialogs|linkedit|res)/' "${core[@]}")
[[ -z $up ]] || fail "the core includes headers of the window's folders:" "$up"

profile=$(git grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/profile_file\.h"' -- \
  '*.cpp' '*.h' ':!engine/' ':!platform/' ':!tests/' ':!fuzz/' ':!bench/')
[[ -z $profile ]] || fail "only the engine reads the settings file, but these include its reader:" "$profile"

((status == 0)) && echo "every folder keeps to its include rules"
exit $status
