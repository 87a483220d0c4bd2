#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts the wizard when there is a display ($DISPLAY or
# $WAYLAND_DISPLAY). Without one it says so and runs the batch tool on an example record side
# that it generates instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLAQUIN_BUILD_TESTS=OFF
cmake --build build/release --parallel "${ORLAQUIN_JOBS:-$(nproc)}"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/program/orlaquin "$@"
fi
echo "run.sh: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the wizard" \
  "cannot open; running the batch tool on an example record side instead" >&2

work=${ORLAQUIN_EXAMPLE_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/orlaquin-example.XXXXXX")}
side="$work/example-side.wav"
if [ ! -e "$side" ]; then
  # Three "songs" of mixed tones with surface noise, separated by three-second gaps, then the
  # run-out groove: enough for the automatic splitter to find three tracks.
  song() { sox -n -r 44100 -c 2 -b 16 -e signed "$1" synth "$2" sine "$3" sine "$4" \
             gain -12 remix 1,2 1,2; }
  gap() { sox -n -r 44100 -c 2 -b 16 -e signed "$1" synth "$2" pinknoise gain -60; }
  song "$work/s1.wav" 50 220 330
  gap "$work/g1.wav" 3
  song "$work/s2.wav" 60 440 550
  gap "$work/g2.wav" 3
  song "$work/s3.wav" 55 500 660
  gap "$work/g3.wav" 8
  sox "$work/s1.wav" "$work/g1.wav" "$work/s2.wav" "$work/g2.wav" "$work/s3.wav" "$work/g3.wav" "$side"
  rm -f "$work"/s?.wav "$work"/g?.wav
fi
mkdir -p "$work/Music"
build/release/tools/orlaquin-cli process "$side" --out "$work/Music" --source flat --split auto \
  --artist "Example Artist" --album "Example Side" --title "First" --title "Second" --title "Third"
echo "The album folder is inside $work/Music" >&2
