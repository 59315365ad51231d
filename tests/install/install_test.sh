#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a build into a temporary prefix and checks what a desktop user
# gets from it: the program, its default sound, the launcher, the icons and
# the manual page; then starts the installed program without a display.
#
#   install_test.sh <build dir> <version text, such as 0.820>
set -uo pipefail

build=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

# The tree.
[[ -f $prefix/bin/tolvane && -x $prefix/bin/tolvane ]] || fail "bin/tolvane missing or not executable"
compgen -G "$prefix/lib*/tolvane/tolvane-window.so" >/dev/null ||
  compgen -G "$prefix/lib/*/tolvane/tolvane-window.so" >/dev/null ||
  fail "the window module tolvane/tolvane-window.so is missing from the library folder"
# The core library beside the module, found through the RUNPATH of both.
core=$(compgen -G "$prefix/lib*/tolvane/libtolvane-core.so" || compgen -G "$prefix/lib/*/tolvane/libtolvane-core.so")
if [[ -n $core ]]; then
  for binary in "$prefix/bin/tolvane" "$(dirname "$core")/tolvane-window.so"; do
    found=$(env -u LD_LIBRARY_PATH ldd "$binary" 2>&1 | awk '$1 == "libtolvane-core.so" {print $3}')
    [[ -n $found && $(readlink -f "$found") == "$(readlink -f "$core")" ]] ||
      fail "$(basename "$binary") does not find the installed core library $core"
  done
else
  fail "the core library tolvane/libtolvane-core.so is missing from the library folder"
fi
# The page-text library beside the core, which the core opens itself at the
# first modern fetch: nothing the program or the window links needs the HTML
# parser.
if [[ -n $core ]]; then
  [[ -f $(dirname "$core")/libtolvane-pagetext.so ]] ||
    fail "the page-text library is not installed beside $core"
  for binary in "$prefix/bin/tolvane" "$core" "$(dirname "$core")/tolvane-window.so"; do
    ! env -u LD_LIBRARY_PATH ldd "$binary" 2>&1 | grep -q 'libxml2' ||
      fail "$(basename "$binary") links libxml2"
  done
fi
sound=$prefix/share/tolvane/alert2.wav
file -b "$sound" 2>/dev/null | grep -q 'RIFF.*WAVE' ||
  fail "share/tolvane/alert2.wav missing or not a WAV file: $(file -b "$sound" 2>&1)"
for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/tolvane.png
  file -b "$icon" 2>/dev/null | grep -q "^PNG image data, $size x $size," ||
    fail "icon ${size}x${size}: $(file -b "$icon" 2>&1)"
done

# The launcher: valid, named after the software-centre id, naming the
# installed program and icon.
component=invalid.tolvane.Tolvane
desktop=$prefix/share/applications/$component.desktop
exec_line=
if [[ -f $desktop ]]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate reports problems"
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  [[ $exec_line == *--desktop* ]] || fail "Exec=$exec_line does not keep the settings in the desktop folder"
  [[ -x $prefix/bin/${exec_line%% *} ]] || fail "Exec=$exec_line is not an installed program"
  icon_name=$(sed -n 's/^Icon=//p' "$desktop")
  [[ -f $prefix/share/icons/hicolor/48x48/apps/$icon_name.png ]] ||
    fail "Icon=$icon_name has no installed picture"
else
  fail "share/applications/$component.desktop missing"
fi

# The software-centre metadata: valid without the network, and pointing at
# the launcher.
metainfo=$prefix/share/metainfo/$component.metainfo.xml
if [[ -f $metainfo ]]; then
  appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/appstream.log")"
  grep -q "<launchable type=\"desktop-id\">$component.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not name $component.desktop as its launchable"
else
  fail "share/metainfo/$component.metainfo.xml missing"
fi

# The manual page: compressed, and formatted by man without a warning.
manual=$prefix/share/man/man1/tolvane.1.gz
if gzip -t "$manual" 2>/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$manual" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man page warnings: $warnings"
  warnings=$(zcat "$manual" | groff -ww -man -z 2>&1)
  [[ -z $warnings ]] || fail "groff -ww warnings: $warnings"
  zcat "$manual" | grep -q "Tolvane $version" || fail "man page does not name version $version"
else
  fail "share/man/man1/tolvane.1.gz missing or not gzip"
fi

# The installed program runs with PATH naming only a folder of the test's
# own that holds no program, so nothing the machine has installed (a
# browser, an opener) is within its reach; timeout is found beforehand.
no_programs=$work/no-programs
mkdir "$no_programs"
timeout=$(command -v timeout)

# The installed program without a display, from an empty working folder:
# arguments | exit status | what standard output holds | what standard error holds.
run_dir=$work/run
mkdir "$run_dir"
cases=(
  "--version|0|^Tolvane ${version//./\\.}\$|^\$"
  "--help|0|--check.*--help.*--version.*Tolvane\\.ini|^\$"
  "--bogus|2|^\$|--bogus.*Try 'tolvane --help'"
  "-x|2|^\$|Try 'tolvane --help'"
  "extra|2|^\$|extra.*Try 'tolvane --help'"
  "--settings-folder|2|^\$|requires an argument.*Try 'tolvane --help'"
  "--settings-folder $work/missing --check|2|^\$|missing: not an existing folder"
  "--desktop --settings-folder $run_dir|2|^\$|give one"
  # A named folder is used for the settings file; nothing lands in the
  # working folder.
  "--settings-folder $work --check|2|^\$|no settings file $work/Tolvane\.ini"
  # No option opens the window: the installed program finds its window
  # module, which finds no display here.
  "|2|^\$|no display"
)
for row in "${cases[@]}"; do
  IFS='|' read -r args want_status want_out want_err <<<"$row"
  # shellcheck disable=SC2086 # the arguments are meant to split
  (cd "$run_dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    PATH="$no_programs" "$timeout" 20 "$prefix/bin/tolvane" $args) >"$work/out" 2>"$work/err"
  status=$?
  out=$(tr '\n' ' ' <"$work/out" | sed 's/ $//')
  err=$(tr '\n' ' ' <"$work/err" | sed 's/ $//')
  [[ $status == "$want_status" ]] || fail "tolvane $args: exit $status, want $want_status (stderr: $err)"
  [[ $out =~ $want_out ]] || fail "tolvane $args: stdout '$out' does not match '$want_out'"
  [[ $err =~ $want_err ]] || fail "tolvane $args: stderr '$err' does not match '$want_err'"
done
# Output that cannot be written is a failure, not a success.
if [[ -w /dev/full ]]; then
  for option in --version --help; do
    (cd "$run_dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
      PATH="$no_programs" "$timeout" 20 "$prefix/bin/tolvane" "$option") >/dev/full 2>"$work/err"
    status=$?
    [[ $status != 0 ]] || fail "tolvane $option >/dev/full: exit 0"
  done
fi
leftovers=$(ls -A "$run_dir")
[[ -z $leftovers ]] || fail "the options left files in the working folder: $leftovers"

# A launcher-style start: the Exec line run with a home folder and a
# configuration folder of its own, from the home folder. The settings folder
# is made (owner only) before the window is tried; --check then uses it.
launcher_home=$work/home
mkdir -p "$launcher_home"
launcher() {
  # shellcheck disable=SC2086 # the Exec line's arguments are meant to split
  (cd "$launcher_home" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    HOME="$launcher_home" XDG_CONFIG_HOME="$launcher_config" PATH="$no_programs" \
    "$timeout" 20 "$prefix/bin/"$exec_line "$@") >"$work/out" 2>"$work/err"
}
launcher_config=$work/config
if [[ -n $exec_line ]]; then
  launcher
  folder=$launcher_config/tolvane
  [[ -d $folder && $(stat -c %a "$folder") == 700 ]] ||
    fail "the launcher did not make $folder with mode 700: $(stat -c %a "$folder" 2>&1)"
  grep -q "no display" "$work/err" || fail "launcher start: $(cat "$work/err")"
  printf '[Settings]\r\nDisableSWCheckUpdt=1\r\n' >"$folder/Tolvane.ini"
  launcher --check
  status=$?
  [[ $status == 0 ]] || fail "launcher --check on $folder/Tolvane.ini: exit $status ($(cat "$work/err"))"
  grep -q 'UrltoWatch_19' "$folder/Tolvane.ini" || fail "launcher --check did not save $folder/Tolvane.ini"
  [[ ! -e $launcher_home/Tolvane.ini ]] || fail "launcher --check wrote ~/Tolvane.ini"

  # An old ~/Tolvane.ini moves over to a configuration folder without one
  # (here the default ~/.config, XDG_CONFIG_HOME left empty).
  printf '[UrltoWatch_0]\r\nChksum=5\r\nName=Old\r\nURL=http://127.0.0.1:9/\r\n' \
    >"$launcher_home/Tolvane.ini"
  old=$(cat "$launcher_home/Tolvane.ini")
  launcher_config=
  launcher
  moved=$launcher_home/.config/tolvane/Tolvane.ini
  [[ ! -e $launcher_home/Tolvane.ini ]] || fail "~/Tolvane.ini was left in place"
  [[ -f $moved && $(cat "$moved") == "$old" ]] || fail "~/Tolvane.ini did not move to $moved"
  [[ ! -s $work/err ]] || grep -q "no display" "$work/err" || fail "move: $(cat "$work/err")"
fi

# The modern web without its page-text library, then with a damaged one:
# the entry fails with the reason, and the run goes on to its end.
if [[ -n $core ]]; then
  pagetext=$(dirname "$core")/libtolvane-pagetext.so
  modern=$work/modern
  mkdir "$modern"
  mv "$pagetext" "$work/pagetext.so"
  for damage in missing damaged; do
    [[ $damage == damaged ]] && echo "not a library" >"$pagetext"
    printf '[Settings]\r\nModernWeb=1\r\nDisableSWCheckUpdt=1\r\n[UrltoWatch_0]\r\nChksum=0\r\nName=P\r\nURL=http://127.0.0.1:9/\r\n' \
      >"$modern/Tolvane.ini"
    (cd "$modern" && env -u DISPLAY -u WAYLAND_DISPLAY PATH="$no_programs" \
      "$timeout" 20 "$prefix/bin/tolvane" --settings-folder "$modern" --check) >"$work/out" 2>"$work/err"
    status=$?
    ((status < 128)) || fail "modern --check with the page-text library $damage: exit $status"
    grep -q "^failed	P	.*the page text cannot be made: .*libtolvane-pagetext.so" "$work/out" ||
      fail "modern --check with the page-text library $damage: $(cat "$work/out" "$work/err")"
  done
  mv "$work/pagetext.so" "$pagetext"
fi

if ((failures > 0)); then
  echo "$failures install check(s) failed" >&2
  exit 1
fi
echo "install tree, launcher, icons, manual page and options are in order"
