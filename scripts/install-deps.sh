#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs, without questions and only where missing, every Debian package that building,
# running, testing, fuzzing and benchmarking Orlaquin needs. Runs as root, or through sudo.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-svg-dev libgl-dev
  # Qt's own texts (the buttons of message boxes and the folder dialog) in the languages of the
  # language bundles.
  qt6-translations-l10n
  # The skin's families, which the program asks fontconfig for by these names (on the offscreen
  # platform too), never through an alias such as "Helvetica" that other installed fonts take
  # over: Liberation Sans, metric-compatible with Helvetica and Arial; DejaVu Sans, as wide as
  # Verdana, for the meters; Noto Sans CJK JP for the characters of Japanese texts.
  fontconfig fonts-liberation2 fonts-dejavu-core fonts-noto-cjk
  libpulse-dev pulseaudio pulseaudio-utils
  # A private PipeWire with its PulseAudio service for the integration tests that record through
  # it, inside a session bus of its own (dbus-run-session).
  pipewire pipewire-bin wireplumber pipewire-pulse dbus dbus-bin
  libudev-dev umockdev libumockdev-dev
  sox libsox-fmt-all
  # FLAC export (libFLAC), the flac and metaflac commands its tests and benchmark compare with,
  # and TagLib, the independent reader of the tags in the tests.
  libflac-dev flac libtag1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format-14
  xvfb xauth
  # The wizard under Wayland: Qt's Wayland platform, and weston, whose headless compositor the
  # Wayland walk runs it in.
  qt6-wayland weston
  # The drag test moves the pointer of a weston that runs in Xvfb and takes its input from there.
  xdotool
  # Checks the installed desktop entry.
  desktop-file-utils
  # The Debian package (scripts/package.sh) and its test: dpkg-deb and dpkg-shlibdeps, which
  # CPack's DEB generator calls, file, which it uses to find the programs among the files, the
  # AppStream validator, lintian, and man, which renders the manual pages in the test.
  dpkg-dev file appstream lintian man-db
  time
)

# The whole test run has passed with these and with Mesa's EGL and DRI drivers (libegl-mesa0,
# libgl1-mesa-dri: libegl1 and weston depend on them) and fonts-urw-base35 installed beside them,
# as on a desktop machine; the Wayland walks also with Mesa's drivers removed.

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
