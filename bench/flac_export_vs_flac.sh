#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# FLAC encoding in the export against the `flac` command, side by side on the same hour.
#
#   bench/flac_export_vs_flac.sh BUILD_DIR [SECONDS] [RUNS]
#
# BUILD_DIR holds tools/orlaquin-cli (a Release build). The input is SECONDS (default 3600) of a
# record side made with sox: pieces of pink noise under a tone, five minutes each with three
# seconds of silence after it, so the detector finds a track in each. Each run, in turn and from
# the page cache:
#   wav   orlaquin-cli process --split auto            (chain, cutting, tracks moved as WAV)
#   flac  orlaquin-cli process --split auto --format flac   (the same, tracks encoded into FLAC)
#   cmd   flac -5 on the whole hour                    (one file, the reference encoder)
# The export's encoding costs flac - wav; that is set against cmd. Prints each run and the
# medians (wall seconds, and CPU seconds user + system).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [SECONDS] [RUNS]}
seconds=${2:-3600}
runs=${3:-5}
cli="$(realpath "$build")/tools/orlaquin-cli"
[ -x "$cli" ] || { echo "no $cli: build orlaquin-cli first" >&2; exit 2; }
for tool in sox flac bc; do
  command -v $tool >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (scripts/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{home/.config,tmp,out}

pieces=$(((seconds + 299) / 300))
sox -V1 -n -r 44100 -c 2 -b 16 -e signed-integer "$work/noise.wav" synth 297 pinknoise vol 0.1
sox -V1 -n -r 44100 -c 2 -b 16 -e signed-integer "$work/tone.wav" synth 297 sine 440 vol 0.2
sox -V1 -m "$work/noise.wav" "$work/tone.wav" "$work/piece.wav" pad 0 3
sox -V1 "$work/piece.wav" "$work/side.wav" repeat $((pieces - 1)) trim 0 "$seconds"
rm "$work/noise.wav" "$work/tone.wav" "$work/piece.wav"
cat "$work/side.wav" >/dev/null

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp" LC_ALL=C.UTF-8
export XDG_STATE_HOME="$work/state"

timed() {
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >"$work/out.json" 2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  awk '{printf "%s %.2f\n", $1, $2 + $3}' "$work/time"
}

echo "input: $seconds s of 16-bit stereo 44100 Hz ($(stat -c %s "$work/side.wav") bytes), $(nproc) cores"
echo "flac: $(flac --version)"
printf '%-4s %8s %8s %8s %8s %8s %8s %10s\n' run wav_wall flac_wall cmd_wall wav_cpu flac_cpu cmd_cpu enc/cmd
extra_walls=() extra_cpus=() cmd_walls=() cmd_cpus=() ratios=()
for ((i = 1; i <= runs; ++i)); do
  read -r ww wc < <(timed "$cli" process "$work/side.wav" --out "$work/out" --split auto)
  rm -rf "$work/out"/*
  read -r fw fc < <(timed "$cli" process "$work/side.wav" --out "$work/out" --split auto --format flac)
  tracks=$(ls "$work/out"/*/*.flac | wc -l)
  flac_bytes=$(cat "$work/out"/*/*.flac | wc -c)
  rm -rf "$work/out"/*
  read -r cw cc < <(timed flac -5 -s -f -o "$work/cmd.flac" "$work/side.wav")
  cmd_bytes=$(stat -c %s "$work/cmd.flac")
  rm -f "$work/cmd.flac"
  ew=$(echo "$fw - $ww" | bc -l)
  ec=$(echo "$fc - $wc" | bc -l)
  r=$(echo "$ew / $cw" | bc -l)
  extra_walls+=("$ew") extra_cpus+=("$ec") cmd_walls+=("$cw") cmd_cpus+=("$cc") ratios+=("$r")
  printf '%-4s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %10.3f\n' "$i" "$ww" "$fw" "$cw" "$wc" "$fc" "$cc" "$r"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "export: $tracks FLAC tracks, $flac_bytes bytes; flac -5: $cmd_bytes bytes"
printf 'median encoding in the export (flac - wav run): wall %.2f s, cpu %.2f s\n' \
  "$(median "${extra_walls[@]}")" "$(median "${extra_cpus[@]}")"
printf 'median flac -5 on the hour:                     wall %.2f s, cpu %.2f s\n' \
  "$(median "${cmd_walls[@]}")" "$(median "${cmd_cpus[@]}")"
printf 'median wall ratio export encoding / flac: %.3f\n' "$(median "${ratios[@]}")"
