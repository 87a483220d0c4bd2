#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole files, side by side: the block chain (gain +3 dB, phono curve, file, meter, monitor into
# memory, split detector) against sox's riaa effect on the same input, on one core.
#
#   bench/block_chain_vs_sox.sh BUILD_DIR [SECONDS] [RUNS]
#
# BUILD_DIR is a Release build with -DORLAQUIN_BUILD_BENCH=ON (bench/bench_block_chain in it).
# Prints each run's wall seconds and the median ratio chain / sox (below 1: the chain is faster).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [SECONDS] [RUNS]}
seconds=${2:-600}
runs=${3:-5}
chain="$build/bench/bench_block_chain"
[ -x "$chain" ] || { echo "no $chain: build with -DORLAQUIN_BUILD_BENCH=ON" >&2; exit 2; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Pink noise at a record-like level: never silent, so the detector never stops the recording.
sox -V1 -n -r 44100 -c 2 -b 16 -e signed-integer "$work/in.wav" synth "$seconds" pinknoise vol 0.25
cat "$work/in.wav" >/dev/null  # both runs read from the page cache

pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)

wall() {  # wall seconds of one run of "$@", its own output discarded
  local start end
  start=$(date +%s.%N)
  "${pin[@]}" "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

ratios=()
echo "input: $seconds s of 16-bit stereo 44100 Hz ($(stat -c %s "$work/in.wav") bytes)"
printf '%-5s %12s %12s %8s\n' run chain_s sox_s ratio
for ((i = 1; i <= runs; ++i)); do
  c=$(wall "$chain" --process "$work/in.wav" "$work/chain.wav")
  s=$(wall sox -V1 "$work/in.wav" "$work/sox.wav" riaa)
  r=$(echo "$c / $s" | bc -l)
  ratios+=("$r")
  printf '%-5s %12.3f %12.3f %8.3f\n' "$i" "$c" "$s" "$r"
  rm -f "$work/chain.wav" "$work/sox.wav"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
printf 'median ratio chain/sox: %.3f\n' "$median"
printf 'chain real-time factor (last run): %.0fx\n' "$(echo "$seconds / $c" | bc -l)"
