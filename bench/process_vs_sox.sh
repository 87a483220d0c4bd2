#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole batch job against sox, side by side on the same file: `orlaquin-cli process` (phono
# curve, automatic split, export of every track) against `sox in.wav out.wav riaa`.
#
#   bench/process_vs_sox.sh BUILD_DIR [SECONDS] [RUNS]
#
# BUILD_DIR holds tools/orlaquin-cli (a Release build). The input is SECONDS (default 3600) of a
# record side made with sox: pieces of pink noise of five minutes, each followed by three seconds
# of silence, so the detector finds a track in each. The two commands run in turn, RUNS times
# (default 5), from the page cache, on every core the machine has; each pair gives the ratios
# orlaquin / sox of wall time and of CPU time (user + system). Prints each run and the medians.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [SECONDS] [RUNS]}
seconds=${2:-3600}
runs=${3:-5}
cli="$(realpath "$build")/tools/orlaquin-cli"
[ -x "$cli" ] || { echo "no $cli: build orlaquin-cli first" >&2; exit 2; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (scripts/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{home/.config,tmp,out}

pieces=$(((seconds + 299) / 300))
sox -V1 -n -r 44100 -c 2 -b 16 -e signed-integer "$work/piece.wav" synth 297 pinknoise vol 0.25 pad 0 3
sox -V1 "$work/piece.wav" "$work/side.wav" repeat $((pieces - 1)) trim 0 "$seconds"
rm "$work/piece.wav"
cat "$work/side.wav" >/dev/null  # both read from the page cache

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp" LC_ALL=C.UTF-8

# "wall cpu" seconds of one run of "$@", its own output discarded.
timed() {
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >"$work/out.json" 2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  awk '{printf "%s %.2f\n", $1, $2 + $3}' "$work/time"
}

echo "input: $seconds s of 16-bit stereo 44100 Hz ($(stat -c %s "$work/side.wav") bytes), $(nproc) cores"
printf '%-4s %9s %9s %9s %9s %10s %10s\n' run cli_wall cli_cpu sox_wall sox_cpu wall_ratio cpu_ratio
wall_ratios=() cpu_ratios=() tracks=0
for ((i = 1; i <= runs; ++i)); do
  read -r cw cc < <(timed "$cli" process "$work/side.wav" --out "$work/out" --source phono --split auto)
  tracks=$(grep -o '"dataBytes"' "$work/out.json" | wc -l)
  read -r sw sc < <(timed sox -V1 "$work/side.wav" "$work/sox.wav" riaa)
  rm -rf "$work/out"/* "$work/sox.wav"
  wr=$(echo "$cw / $sw" | bc -l)
  cr=$(echo "$cc / $sc" | bc -l)
  wall_ratios+=("$wr")
  cpu_ratios+=("$cr")
  printf '%-4s %9.2f %9.2f %9.2f %9.2f %10.3f %10.3f\n' "$i" "$cw" "$cc" "$sw" "$sc" "$wr" "$cr"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "orlaquin-cli exported $tracks tracks"
printf 'median ratio orlaquin/sox: wall %.3f, cpu %.3f\n' "$(median "${wall_ratios[@]}")" \
  "$(median "${cpu_ratios[@]}")"
