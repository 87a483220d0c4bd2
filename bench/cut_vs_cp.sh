#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cutting tracks and the exporter's move to another file system against cp on the same bytes,
# whole files, paired in one run (ours, then cp, RUNS times), on one hour of the capture format
# (635,040,000 bytes of data):
#   cut:   the recording cut in place into three tracks whose copies hold every byte but the first
#          frame (bench_wave_io --cut) vs cp of the recording within the same folder;
#   move:  a track moved to OTHER_DIR on another file system (bench_wave_io --move: a copy flushed
#          to the disk, then the source deleted) vs cp of the same file to there;
#   space: one cut into TRACKS tracks of one length, the folder's allocated bytes sampled while it
#          runs: the most it used beyond the recording, against the largest track;
#   calls: strace -c of one cut and one move: copy_file_range calls and errors (the kernel
#          refusing, and the buffered copy taking over) against read/write calls.
#
#   bench/cut_vs_cp.sh BUILD_DIR [RUNS] [OTHER_DIR] [TRACKS]
#
# BUILD_DIR is a Release build with -DORLAQUIN_BUILD_BENCH=ON (bench/bench_wave_io in it). The
# recording lives in a temporary folder under ${TMPDIR:-/tmp}; OTHER_DIR defaults to /dev/shm and
# the move is left out when it is on the same file system. Every source is read once before the
# runs, so that both sides copy from the page cache. Prints each run's wall seconds and the median
# ratio ours / cp (below 1: faster than cp). Ours flushes what it wrote to the disk before it
# returns (the copies must survive a power cut before the recording is shortened or the source
# deleted) and cp does not, so cp followed by `sync -d` of its copy runs too, as a second anchor.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS] [OTHER_DIR] [TRACKS]}
runs=${2:-5}
other=${3:-/dev/shm}
tracks=${4:-12}
tool="$(realpath "$build")/bench/bench_wave_io"
[ -x "$tool" ] || { echo "no $tool: build with -DORLAQUIN_BUILD_BENCH=ON" >&2; exit 2; }

work=$(mktemp -d)
away=""
cleanup() { rm -rf "$work" ${away:+"$away"}; }
trap cleanup EXIT

head -c 635040000 /dev/urandom >"$work/hour.raw"
"$tool" --record "$work/hour.raw" "$work/hour.wav"
rm "$work/hour.raw"
sync -d "$work/hour.wav"
hour_bytes=$(stat -c %s "$work/hour.wav")

wall() {  # wall seconds of one run of "$@"
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
# A recording or track as it is found when cutting or moving begins: long on the disk, and in the
# page cache like cp's source.
setup() { cp "$work/hour.wav" "$1" && sync -d "$1" && cat "$1" >/dev/null; }
copy_synced() { cp "$1" "$2" && sync -d "$2"; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
report() {  # name, ratios...
  local name=$1
  shift
  printf '%-6s median ratio ours/cp: %.3f\n' "$name" "$(median "$@")"
}
# RUNS pairs: `ours` (a function that cuts or moves a fresh copy of the hour and prints the wall
# seconds of that alone) against cp and cp with sync -d of the hour into the folder `to`.
paired() {  # name, to, ours
  local name=$1 to=$2 ours=$3 t_ours t_cp t_cps ratios=() synced=()
  printf '%-6s %-4s %10s %10s %8s %12s %10s\n' "$name" run ours_s cp_s ratio cp_sync_s ratio
  for ((i = 1; i <= runs; ++i)); do
    t_ours=$("$ours")
    t_cp=$(wall cp "$work/hour.wav" "$to/copy.wav")
    rm -f "$to/copy.wav"
    t_cps=$(wall copy_synced "$work/hour.wav" "$to/copy.wav")
    rm -f "$to/copy.wav"
    ratios+=("$(echo "$t_ours / $t_cp" | bc -l)")
    synced+=("$(echo "$t_ours / $t_cps" | bc -l)")
    printf '%-6s %-4d %10.3f %10.3f %8.3f %12.3f %10.3f\n' "$name" "$i" "$t_ours" "$t_cp" \
      "${ratios[-1]}" "$t_cps" "${synced[-1]}"
  done
  report "$name" "${ratios[@]}"
  report "" "${synced[@]}" | sed 's|ours/cp|ours/(cp + sync -d)|'
}

# --- cut -----------------------------------------------------------------------------------------
cut_once() {
  local t
  setup "$work/cutme.wav"
  mkdir "$work/tracks"
  t=$(wall "$tool" --cut "$work/cutme.wav" "$work/tracks")
  rm -rf "$work/cutme.wav" "$work/tracks"
  echo "$t"
}
paired cut "$work" cut_once

# --- move to another file system -----------------------------------------------------------------
if [ -d "$other" ] && [ -w "$other" ] && [ "$(stat -c %d "$other")" != "$(stat -c %d "$work")" ]; then
  away=$(mktemp -d -p "$other")
  move_once() {
    local t
    setup "$work/track.wav"
    t=$(wall "$tool" --move "$work/track.wav" "$away/track.wav")
    rm -f "$away/track.wav"
    echo "$t"
  }
  paired move "$away" move_once
else
  echo "move: $other is not another writable file system; left out"
fi

# --- free space needed ---------------------------------------------------------------------------
setup "$work/cutme.wav"
mkdir "$work/tracks"
# Bytes allocated to the recording and the tracks. The recording is looked at before and after
# the tracks, and the smaller of the two counts: a track finished and the recording shortened
# between the two looks would otherwise count twice.
allocated() {
  { stat -c '%b %B' "$work/cutme.wav" "$work"/tracks/* "$work/cutme.wav" 2>/dev/null || true; } |
    awk '{v[NR] = $1 * $2} END {s = v[1] < v[NR] ? v[1] : v[NR]; for (i = 2; i < NR; ++i) s += v[i]; print s}'
}
before=$(allocated)
"$tool" --cut "$work/cutme.wav" "$work/tracks" "$tracks" &
cutter=$!
peak=$before
while kill -0 "$cutter" 2>/dev/null; do
  now=$(allocated)
  if ((now > peak)); then peak=$now; fi
done
wait "$cutter"
largest=$(stat -c %s "$work/cutme.wav" "$work"/tracks/* | sort -n | tail -1)
printf 'space  %d tracks of one hour: at most %d bytes beyond the recording (%d allocated);' \
  "$tracks" $((peak - before)) "$before"
printf ' largest track %d bytes; cutting by copying the whole recording first: %d\n' \
  "$largest" "$hour_bytes"
rm -rf "$work/cutme.wav" "$work/tracks"

# --- system calls --------------------------------------------------------------------------------
if command -v strace >/dev/null; then
  calls() {  # strace -c summary lines of the copying calls
    strace -f -c -o "$work/strace.txt" "$@" >/dev/null
    awk '$NF ~ /^(copy_file_range|read|pread64|write|pwrite64|fdatasync|fsync)$/ {
           errors = (NF == 6) ? $5 : 0
           printf " %s=%d", $NF, $4; if (errors) printf " (%d failed)", errors }' "$work/strace.txt"
    echo
  }
  setup "$work/cutme.wav"
  mkdir "$work/tracks"
  printf 'calls  cut: '
  calls "$tool" --cut "$work/cutme.wav" "$work/tracks"
  if [ -n "$away" ]; then
    printf 'calls  move: '
    calls "$tool" --move "$work/tracks/$(ls "$work/tracks" | head -1)" "$away/track.wav"
  fi
else
  echo "calls: strace is not installed; left out"
fi
