#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from a build tree with CPack (configuring the
# tree for the prefix /usr first if it is not), checks that it
# declares a package for every shared library the program needs, installs
# it on this machine, runs the installed /usr/bin/tolvane --version and
# removes the package again, so the machine is left as it was found. lintian
# must find no error in the package.
# Needs root, or a user who may use sudo.
#
#   packaging/check_deb.sh <build dir>
set -euo pipefail

build=$(cd "$1" && pwd)
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
else
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

if dpkg-query -W -f='${Status}' tolvane 2>/dev/null | grep -q 'install ok installed'; then
  echo "check_deb: a tolvane package is installed already; remove it first" >&2
  exit 1
fi

# The package installs under /usr, so the program in it is built for /usr.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [[ $configured != /usr ]]; then
  echo "check_deb: configuring $build for the prefix /usr (it was ${configured:-unset})"
  cmake -DCMAKE_INSTALL_PREFIX=/usr "$build" >/dev/null
fi
cmake --build "$build"

rm -f "$build"/tolvane_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/tolvane_*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  echo "check_deb: expected one tolvane_*.deb in $build" >&2
  exit 1
fi
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"): Depends: $depends"

# Debian's package checker: no errors. Warnings and notes are printed for
# the record.
lintian_log=$build/lintian.log
lintian --tag-display-limit 0 "$deb" >"$lintian_log" 2>&1 || true
cat "$lintian_log"
if grep -q '^E: ' "$lintian_log"; then
  echo "check_deb: lintian reports errors" >&2
  exit 1
fi

# Every library the program, its window module and its core library link
# must come from a declared package.
module=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep '/tolvane/tolvane-window\.so$' | head -1)
if [[ -z $module ]]; then
  echo "check_deb: the package holds no window module" >&2
  exit 1
fi
package_of() {
  local path=$1 candidate
  for candidate in "$path" "$(readlink -f "$path")" "${path/#\/usr\/lib\//\/lib\/}" \
    "${path/#\/lib\//\/usr\/lib\/}"; do
    dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1 && return 0
  done
  return 1
}
core=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep '/tolvane/libtolvane-core\.so$' | head -1)
if [[ -z $core ]]; then
  echo "check_deb: the package holds no core library" >&2
  exit 1
fi
# The page text's library, which the core opens from its own folder.
pagetext=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep '/tolvane/libtolvane-pagetext\.so$' | head -1)
if [[ -z $pagetext || $(dirname "$pagetext") != "$(dirname "$core")" ]]; then
  echo "check_deb: the package holds no page-text library beside the core library" >&2
  exit 1
fi
undeclared=0
check_libraries() {
  local member=$1 program library path owner
  program=$build/$(basename "$member").from-deb
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "$member" >"$program"
  chmod +x "$program"
  for library in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
    # The dynamic loader comes with libc6, which every package depends on.
    [[ $library == ld-linux* ]] && continue
    # The package's own core library is checked on its own below.
    [[ $library == "$(basename "$core")" ]] && continue
    path=$(ldd "$program" | awk -v lib="$library" '$1 == lib {print $3}')
    owner=$(package_of "$path") || owner=
    if [[ -z $owner ]]; then
      echo "check_deb: no package owns $library (${path:-not found})" >&2
      undeclared=1
    elif ! tr ',|' '\n' <<<"$depends" | sed 's/(.*//; s/[[:space:]]//g' | grep -Fxq "$owner"; then
      echo "check_deb: $library comes from $owner, which the package does not declare" >&2
      undeclared=1
    fi
  done
  rm -f "$program"
}
check_libraries ./usr/bin/tolvane
check_libraries "$module"
check_libraries "$core"
check_libraries "$pagetext"
((undeclared == 0)) || exit 1

remove() {
  "${as_root[@]}" apt-get purge -y -qq tolvane >/dev/null || true
}
trap remove EXIT
log=$build/check_deb.log
if ! "${as_root[@]}" apt-get install -y -qq --no-install-recommends "$deb" >"$log" 2>&1; then
  cat "$log" >&2
  echo "check_deb: apt-get could not install $deb" >&2
  exit 1
fi

# The package version is the program's FileVersion with points ("0.8.2.0");
# the program shows it as "0.820".
IFS=. read -r major minor patch tweak <<<"$(dpkg-deb -f "$deb" Version)"
expected="Tolvane $major.$minor$patch$tweak"
got=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 /usr/bin/tolvane --version)
if [[ $got != "$expected" ]]; then
  echo "check_deb: /usr/bin/tolvane --version printed '$got', want '$expected'" >&2
  exit 1
fi
# Without an option the program opens its window module, which finds no
# display here and says so.
window=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 /usr/bin/tolvane 2>&1) || true
if [[ $window != *"no display"* ]]; then
  echo "check_deb: /usr/bin/tolvane without a display printed '$window'" >&2
  exit 1
fi
for file in /usr/share/applications/invalid.tolvane.Tolvane.desktop \
  /usr/share/metainfo/invalid.tolvane.Tolvane.metainfo.xml /usr/share/man/man1/tolvane.1.gz \
  /usr/share/doc/tolvane/copyright /usr/share/doc/tolvane/changelog.gz \
  /usr/share/tolvane/alert2.wav /usr/share/icons/hicolor/48x48/apps/tolvane.png; do
  [[ -f $file ]] || {
    echo "check_deb: the package did not install $file" >&2
    exit 1
  }
done
echo "check_deb: installed, '$got' from /usr/bin/tolvane, removed again"
