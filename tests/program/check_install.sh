#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the built tree into a staging folder (DESTDIR) and checks what landed there: the
# program beside its language bundles, the bin/ link to it, the batch tool, the desktop entry and
# the icon at every size. Then starts the installed program through the link under a German locale and
# checks that it found its bundle in its own folder.
# Usage: check_install.sh CMAKE BUILD_DIR
set -u
cmake=$1
build=$2
stage=$(mktemp -d "${TMPDIR:-/tmp}/orlaquin-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
source "$(dirname "$0")/start_installed.sh"
status=0
fail() { echo "FAIL: $*"; status=1; }

DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr >"$stage/install.log" 2>&1 ||
  { cat "$stage/install.log"; echo "FAIL: cmake --install"; exit 1; }
root="$stage/usr"

[ -x "$root/lib/orlaquin/orlaquin" ] || fail "lib/orlaquin/orlaquin is missing or not executable"
for language in German Japanese; do
  [ -s "$root/lib/orlaquin/PLOM${language}Resources.rcc" ] ||
    fail "the $language bundle is not beside the program"
done
[ -L "$root/bin/orlaquin" ] || fail "bin/orlaquin is not a link"
[ "$(readlink "$root/bin/orlaquin")" = "../lib/orlaquin/orlaquin" ] ||
  fail "bin/orlaquin points at $(readlink "$root/bin/orlaquin")"

desktop="$root/share/applications/orlaquin.desktop"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
  grep -qx 'Exec=orlaquin' "$desktop" || fail "the desktop entry does not start orlaquin"
  grep -qx 'Icon=orlaquin' "$desktop" || fail "the desktop entry names another icon"
else
  fail "no desktop entry"
fi

for size in 16 22 24 32 48 64 128 256; do
  icon="$root/share/icons/hicolor/${size}x${size}/apps/orlaquin.png"
  if [ -f "$icon" ]; then
    # The PNG header's width and height (bytes 16 to 23, big-endian).
    read -r w h < <(od -An -tu1 -j16 -N8 "$icon" |
                     awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "the ${size}px icon is ${w}x${h}"
  else
    fail "no ${size}px icon"
  fi
done
[ -f "$root/share/icons/hicolor/scalable/apps/orlaquin.svg" ] || fail "no scalable icon"

"$root/bin/orlaquin" --version | grep -q '^orlaquin ' || fail "the installed program does not answer --version"
"$root/bin/orlaquin-cli" --version | grep -q '^orlaquin-cli ' ||
  fail "the installed batch tool does not answer --version"

# Started through the link, the program looks for its bundle in lib/orlaquin.
check_finds_bundle "$root" "$stage" || fail "the installed program did not load its German bundle"

[ $status -eq 0 ] && echo "install ok"
exit $status
