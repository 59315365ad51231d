#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that building, testing and benchmarking
# Tolvane need, but only those that are missing. Runs apt-get as root, or
# through sudo for an ordinary user.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libcurl4-openssl-dev libsdl2-dev libxml2-dev libpcre2-dev
  libssl-dev openssl locales zlib1g-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  xvfb xauth openbox trayer x11-utils x11-apps xdotool imagemagick sox
  desktop-file-utils dpkg-dev file appstream lintian
  dbus-daemon
  qt6-wayland sway waybar wtype
  clang libclang-rt-dev
  libdtl-dev libxxhash-dev
  libxcb1-dev libxcb-xtest0-dev
  nlohmann-json3-dev chromium-headless-shell libnss3-tools
)
# Only the benchmarks need these; ask for them with --bench.
bench_packages=(urlwatch time python3-bs4 python3-lxml)

want=("${packages[@]}")
if [[ "${1:-}" == "--bench" ]]; then
  want+=("${bench_packages[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The case-folding tests run under a Turkish locale, where "i" and "I" do
# not fold into each other the ASCII way.
ensure_test_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^tr_TR\.utf-\?8$'; then
    echo "Generating the tr_TR.UTF-8 locale"
    "${as_root[@]}" localedef -i tr_TR -f UTF-8 tr_TR.UTF-8
  fi
}

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
else
  as_root=(sudo)
fi

if ((${#missing[@]} == 0)); then
  ensure_test_locale
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_test_locale
