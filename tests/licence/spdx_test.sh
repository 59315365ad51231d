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

# The first five lines of every such file, read by one head and one awk
# (a process or two per file would take seconds): the files whose lines
# hold no licence line.
sources=()
while IFS= read -r file; do
  case $file in
    *.c | *.cpp | *.h | *.h.in | *.sh | *.py | *.cmake | CMakeLists.txt | */CMakeLists.txt) ;;
    *) continue ;;
  esac
  [[ -f $file ]] && sources+=("$file") # not deleted in the working tree
done <<<"$files"
unlicensed=$(head -v -n 5 -- "${sources[@]}" | awk '
  /^==> .* <==$/ { if (name != "" && !ok) print name; name = substr($0, 5, length($0) - 8); ok = 0; next }
  /SPDX-License-Identifier: MIT/ { ok = 1 }
  END { if (name != "" && !ok) print name }')
missing=0
while IFS= read -r file; do
  [[ -n $file ]] || continue
  echo "no SPDX-License-Identifier: MIT line near the top of $file" >&2
  missing=$((missing + 1))
done <<<"$unlicensed"

if ((missing > 0)); then
  echo "$missing file(s) without the licence line" >&2
  exit 1
fi
echo "every source, script and CMake file names its licence"
