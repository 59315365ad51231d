#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Tolvane and starts it. Tolvane keeps its
# settings file "Tolvane.ini" in the folder it is started from; this script
# starts it in the folder you run the script from.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/setup.sh"
cmake -S "$repo" -B "$repo/build" -G Ninja
cmake --build "$repo/build" -j "$(nproc)" --target tolvane
exec "$repo/build/app/tolvane" "$@"
