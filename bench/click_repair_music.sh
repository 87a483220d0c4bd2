#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Click repair on real music with clicks added at known places (bench/click_repair_bench.cpp).
#
#   bench/click_repair_music.sh BUILD_DIR [SECONDS]
#
# BUILD_DIR holds bench/bench_click_repair (a Release build with -DORLAQUIN_BUILD_BENCH=ON). The
# music is the soundtrack of the Debian package singularity-music (Creative Commons), installed
# here when it is missing. SECONDS (default 60) of each piece, from 30 s in, are decoded with sox
# to 16-bit stereo 44100 Hz, with sox's dither made repeatable (-R) so that every run measures
# the same samples. Two sets are run and printed apart:
#   tuned     the pieces the repairer's settings were chosen on
#   held out  pieces that were never looked at while choosing them
# Under each file and each set stands what repairing every click at its own place would give
# (--bound): the repairer's own way, and with each sample's true click power, the most that
# this kind of repair can do on that music.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [SECONDS]}
seconds=${2:-60}
bench="$(realpath "$build")/bench/bench_click_repair"
[ -x "$bench" ] || { echo "no $bench: build the benchmarks first" >&2; exit 2; }
command -v sox >/dev/null || { echo "sox is not installed (scripts/install-deps.sh)" >&2; exit 2; }
music=/usr/share/games/singularity/music
if [ ! -d "$music" ]; then
  echo "installing singularity-music (the music this benchmark runs on)" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends singularity-music >&2
fi
if ! sox -h 2>/dev/null | grep -q 'vorbis'; then
  echo "this sox cannot read Ogg Vorbis (libsox-fmt-all)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
decode() {
  local name=$1
  local file="$work/$(echo "$name" | tr 'A-Z ' 'a-z_').wav"
  sox -R -V1 "$music/$name.ogg" -r 44100 -c 2 -b 16 -e signed-integer "$file" trim 30 "$seconds"
  echo "$file"
}
tuned=() held=()
for name in "Nebula" "Awakening" "Coherence" "Media Threat"; do tuned+=("$(decode "$name")"); done
for name in "Through Space" "Deprecation" "Orbital Elevator" "Inevitable"; do held+=("$(decode "$name")"); done

echo "music: singularity-music, $seconds s of each piece; clicks: 2 to 60 samples, -34 to -6 dBFS,"
echo "one or both channels, about 4 a second; speed on one core"
echo "== tuned"
"$bench" --bound "${tuned[@]}"
echo "== held out"
"$bench" --bound "${held[@]}"
