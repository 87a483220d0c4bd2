#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole files, side by side, on one hour of the capture format (635,040,000 bytes):
#   record: raw bytes written into a WAV in 1764-byte pieces (the capture thread's writes), vs cp;
#   cut:    a WAV read back in 1 MiB ReadAt steps and written into a new WAV (track cutting), vs cp.
#
#   bench/wave_io_vs_cp.sh BUILD_DIR [RUNS]
#
# BUILD_DIR is a Release build with -DORLAQUIN_BUILD_BENCH=ON (bench/bench_wave_io in it). Files
# go to a temporary folder under ${TMPDIR:-/tmp} and are deleted at the end. Prints each run's
# wall seconds and the median ratio ours / cp (below 1: faster than cp).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-5}
tool="$build/bench/bench_wave_io"
[ -x "$tool" ] || { echo "no $tool: build with -DORLAQUIN_BUILD_BENCH=ON" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c 635040000 /dev/urandom >"$work/hour.raw"
"$tool" --record "$work/hour.raw" "$work/hour.wav"
cat "$work/hour.raw" "$work/hour.wav" >/dev/null  # every run reads from the page cache

pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)

wall() {  # wall seconds of one run of "$@"
  local start end
  start=$(date +%s.%N)
  "${pin[@]}" "$@" >/dev/null
  end=$(date +%s.%N)
  rm -f "$work/out"
  echo "$end - $start" | bc -l
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

compare() {  # name, source, our command...
  local name=$1 src=$2
  shift 2
  local ratios=() ours cp
  printf '%-6s %-4s %10s %10s %8s\n' "$name" run ours_s cp_s ratio
  for ((i = 1; i <= runs; ++i)); do
    ours=$(wall "$@" "$src" "$work/out")
    cp=$(wall cp "$src" "$work/out")
    ratios+=("$(echo "$ours / $cp" | bc -l)")
    printf '%-6s %-4d %10.3f %10.3f %8.3f\n' "$name" "$i" "$ours" "$cp" "${ratios[-1]}"
  done
  printf '%-6s median ratio ours/cp: %.3f\n' "$name" "$(median "${ratios[@]}")"
}

compare_cut() {
  local ratios=() ours cp
  printf '%-6s %-4s %10s %10s %8s\n' cut run ours_s cp_s ratio
  for ((i = 1; i <= runs; ++i)); do
    cp "$work/hour.wav" "$work/cutme.wav"
    mkdir -p "$work/tracks"
    ours=$(wall "$tool" --cut "$work/cutme.wav" "$work/tracks")
    rm -rf "$work/cutme.wav" "$work/tracks"
    cp=$(wall cp "$work/hour.wav" "$work/out")
    ratios+=("$(echo "$ours / $cp" | bc -l)")
    printf '%-6s %-4d %10.3f %10.3f %8.3f\n' cut "$i" "$ours" "$cp" "${ratios[-1]}"
  done
  printf '%-6s median ratio ours/cp: %.3f\n' cut "$(median "${ratios[@]}")"
}

compare record "$work/hour.raw" "$tool" --record
compare_cut
