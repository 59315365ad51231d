#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source, script and CMake file that git tracks names its licence in
# an SPDX line within its first five lines. Data files (pictures, sounds,
# page and settings fixtures, resource lists, JSON) and documents (Markdown,
# the manual page, the launcher and the metadata, the licence texts) carry
# none.
#
#   spdx_test.sh <source dir>
set -uo pipefail

cd "$1" || exit 1
if ! files=$(git ls-files 2>/dev/null); then
  echo "not a git checkout: nothing to check"
  exit 77
fi

missing=0
while IFS= read -r file; do
  case $file in
    *.c | *.cpp | *.h | *.h.in | *.sh | *.py | *.cmake | CMakeLists.txt | */CMakeLists.txt) ;;
    *) continue ;;
  esac
  [[ -f $file ]] || continue # deleted in the working tree, not yet in git
  if ! head -n 5 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "no SPDX-License-Identifier: MIT line near the top of $file" >&2
    missing=$((missing + 1))
  fi
done <<<"$files"

if ((missing > 0)); then
  echo "$missing file(s) without the licence line" >&2
  exit 1
fi
echo "every source, script and CMake file names its licence"
