#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of a build tree with CPack and checks it as a user's machine and the
# archive's checker would: its fields and dependencies, that every file an installation needs is
# in it, that both programs answer --version and --help from the unpacked package (the wizard
# also finds its language bundle there), that the manual pages describe every option the
# programs name, that the AppStream metadata and the desktop entry validate, and that lintian
# finds no error in it; and that the licence and the maintainer are stated where they belong.
# Usage: check_package.sh CPACK BUILD_DIR VERSION
set -u
cpack=$1
build=$2
version=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/orlaquin-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/start_installed.sh"
status=0
fail() { echo "FAIL: $*"; status=1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { cat "$work/cpack.log"; echo "FAIL: no single .deb"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orlaquin ] || fail "the package is called '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "the package's version is '$(field Version)', not $version"
depends=$(field Depends)
echo "Depends: $depends"
echo "Recommends: $(field Recommends)"

dpkg-deb -x "$deb" "$work/stage" || { echo "FAIL: dpkg-deb -x"; exit 1; }
root="$work/stage/usr"

# Every file an installation needs. The language bundles are those the build made.
expected=(
  lib/orlaquin/orlaquin bin/orlaquin-cli
  share/applications/orlaquin.desktop
  share/icons/hicolor/scalable/apps/orlaquin.svg
  share/metainfo/io.github.orlaquin.Orlaquin.metainfo.xml
  share/man/man1/orlaquin.1.gz share/man/man1/orlaquin-cli.1.gz
  share/doc/orlaquin/copyright share/doc/orlaquin/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/orlaquin.png")
done
bundles=0
for bundle in "$build"/program/*.rcc; do
  [ -f "$bundle" ] || continue
  expected+=("lib/orlaquin/$(basename "$bundle")")
  bundles=$((bundles + 1))
done
[ $bundles -gt 0 ] || fail "the build tree holds no language bundle"
for file in "${expected[@]}"; do
  [ -s "$root/$file" ] || fail "the package has no $file"
done
[ "$(readlink "$root/bin/orlaquin")" = ../lib/orlaquin/orlaquin ] ||
  fail "bin/orlaquin is not the link to ../lib/orlaquin/orlaquin"

# Each shared library the programs load directly comes from a package the package depends on:
# the libraries as the loader finds them here, and their packages in one look-up (/lib is
# /usr/lib on Debian, where the packages may name either).
depended=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
needs=()
paths=()
for program in "$root/lib/orlaquin/orlaquin" "$root/bin/orlaquin-cli"; do
  loaded=$(ldd "$program")
  for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    needs+=("$(basename "$program") $library")
    # "libx.so.1 => /path (address)", or for the dynamic loader "/path (address)".
    path=$(awk -v lib="$library" '$1 == lib { print $3; exit }
             $1 ~ "/" && substr($1, length($1) - length(lib)) == "/" lib { print $1; exit }' <<<"$loaded")
    case $path in
      /lib*) paths+=("$path" "/usr$path") ;;
      /*) paths+=("$path") ;;
    esac
  done
done
declare -A owners=()
while IFS= read -r line; do
  for package in $(tr ',' ' ' <<<"${line%: *}"); do
    owners[$(basename "${line##*: }")]+=" ${package%%:*}"
  done
done < <(dpkg -S "${paths[@]}" 2>/dev/null)
for need in "${needs[@]}"; do
  read -r program library <<<"$need"
  [ -n "${owners[$library]:-}" ] || { fail "no installed package holds $library, needed by $program"; continue; }
  named=0
  for owner in ${owners[$library]}; do
    grep -qxF "$owner" <<<"$depended" && named=1
  done
  [ $named -eq 1 ] || fail "$program needs $library from${owners[$library]}, which Depends does not name"
done

# Both programs answer from the unpacked package, the wizard through its link.
[ "$("$root/bin/orlaquin" --version | head -1)" = "orlaquin $version" ] ||
  fail "orlaquin --version says '$("$root/bin/orlaquin" --version 2>&1)'"
[ "$("$root/bin/orlaquin-cli" --version | head -1)" = "orlaquin-cli $version" ] ||
  fail "orlaquin-cli --version says '$("$root/bin/orlaquin-cli" --version 2>&1)'"
"$root/bin/orlaquin" --help >"$work/orlaquin.help" 2>&1 || fail "orlaquin --help failed"
"$root/bin/orlaquin-cli" --help >"$work/orlaquin-cli.help" 2>&1 || fail "orlaquin-cli --help failed"
grep -q '^Usage: orlaquin ' "$work/orlaquin.help" || fail "orlaquin --help shows no usage"
grep -q 'orlaquin-cli process' "$work/orlaquin-cli.help" || fail "orlaquin-cli --help shows no usage"
check_finds_bundle "$root" "$work" ||
  fail "the wizard did not load its German bundle from the unpacked package"

# The licence, the same in every place that states it: each program's about text, the
# machine-readable copyright, the AppStream metadata; and the maintainer is the one configured.
for program in orlaquin orlaquin-cli; do
  [ "$("$root/bin/$program" --version | sed -n 2p)" = \
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>; there is NO WARRANTY, to the extent permitted by law." ] ||
    fail "$program --version does not state the licence"
done
copyright="$root/share/doc/orlaquin/copyright"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
  fail "the copyright file is not machine-readable"
[ "$(awk '/^Files: \*$/ { files = 1; next } files && /^License:/ { print $2; exit }' "$copyright")" = GPL-3.0-or-later ] ||
  fail "the copyright file does not license the program's files under GPL-3.0-or-later"
grep -q '/usr/share/common-licenses/GPL-3' "$copyright" || fail "the copyright file does not point to the GPL's text"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root/share/metainfo/io.github.orlaquin.Orlaquin.metainfo.xml" ||
  fail "the AppStream metadata does not give the project's licence"
grep -q '<metadata_license>CC0-1.0</metadata_license>' "$root/share/metainfo/io.github.orlaquin.Orlaquin.metainfo.xml" ||
  fail "the AppStream metadata's own licence is not CC0-1.0"
[ "$(field Maintainer)" = "$(sed -n 's/^ORLAQUIN_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")" ] ||
  fail "the package's maintainer '$(field Maintainer)' is not the configured one"

# The manual pages render without a complaint from groff and name every option --help names.
for program in orlaquin orlaquin-cli; do
  page="$root/share/man/man1/$program.1.gz"
  [ -s "$page" ] || continue
  LC_ALL=C.UTF-8 MANWIDTH=400 man --warnings -l "$page" >"$work/$program.man" 2>"$work/$program.groff"
  [ -s "$work/$program.groff" ] && { cat "$work/$program.groff"; fail "groff complains about $program.1"; }
  grep -Eq "^ *$program +- " "$work/$program.man" || fail "$program.1 has no NAME line"
  grep -q "Orlaquin $version" "$work/$program.man" || fail "$program.1 is not the page of $version"
  for option in $(grep -oE -- '--[a-z][a-z-]*' "$work/$program.help" | sort -u); do
    grep -qF -- "$option" "$work/$program.man" || fail "$program.1 does not describe $option"
  done
done

metainfo="$root/share/metainfo/io.github.orlaquin.Orlaquin.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "the AppStream metadata does not validate"; }
grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream metadata has no release $version"
grep -q '<launchable type="desktop-id">orlaquin.desktop</launchable>' "$metainfo" ||
  fail "the AppStream metadata does not launch orlaquin.desktop"
desktop-file-validate "$root/share/applications/orlaquin.desktop" || fail "the desktop entry does not validate"
zcat "$root/share/doc/orlaquin/changelog.gz" | head -1 | grep -q "^orlaquin ($version) " ||
  fail "the changelog's newest entry is not $version"

# lintian: errors fail, everything else is shown. It exits 2 when it found an error (its
# --fail-on default) and 1 when it could not check the package.
lintian "$deb" >"$work/lintian.log" 2>&1
lintian_status=$?
cat "$work/lintian.log"
[ $lintian_status -eq 1 ] && fail "lintian could not check the package"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"
[ $lintian_status -eq 2 ] && ! grep -q '^E: ' "$work/lintian.log" && fail "lintian failed the package"

[ $status -eq 0 ] && echo "package ok"
exit $status
