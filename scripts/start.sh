#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Tolvane and starts it as the desktop
# launcher does (--desktop: the settings file lives in
# $XDG_CONFIG_HOME/tolvane, made with an empty list at the first start).
# Options given to the script go to Tolvane instead, for example
# "--settings-folder DIR".
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/setup.sh"
cmake -S "$repo" -B "$repo/build" -G Ninja
cmake --build "$repo/build" -j "$(nproc)" --target tolvane
if [[ $# -eq 0 ]]; then
  set -- --desktop
fi
exec "$repo/build/app/tolvane" "$@"
