#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program's start-up, side by side in one run: from starting `orlaquin` to its first page
# being shown, against a bare Qt Widgets program showing one empty window (bench_first_window) on
# the same platform. Both say "page shown" on the orlaquin.program category when their first
# window receives its show event; each line carries the wall clock to the millisecond, and the time
# counts from just before the process was started.
#
#   bench/startup_vs_qt.sh BUILD_DIR [RUNS] [PLATFORM]
#
# BUILD_DIR is a Release build with -DORLAQUIN_BUILD_BENCH=ON (program/orlaquin and
# bench/bench_first_window in it). PLATFORM is the Qt platform (default offscreen; xcb or wayland
# on a desktop). Each run starts from a fresh home folder with no sound server: the first page
# does not wait for one. Prints each run's milliseconds and the median ratio orlaquin / bare Qt.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS] [PLATFORM]}
runs=${2:-5}
platform=${3:-offscreen}
program="$(realpath "$build")/program/orlaquin"
anchor="$(realpath "$build")/bench/bench_first_window"
for f in "$program" "$anchor"; do
  [ -x "$f" ] || { echo "no $f: build orlaquin and the benchmarks first" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC

now_ms() { date +%s%3N; }
# Milliseconds from starting "$@" to its "page shown" line (empty when none came within 30 s);
# the process is ended afterwards.
first_page_ms() {
  local log="$work/log" start shown
  rm -rf "$work/home" "$work/run" && mkdir -p "$work/home/.config" "$work/run"
  chmod 700 "$work/run"
  start=$(now_ms)
  env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_STATE_HOME="$work/home/state" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 TZ=UTC \
    PULSE_SERVER="unix:$work/no-sound-server" QT_QPA_PLATFORM="$platform" \
    ${DISPLAY:+DISPLAY="$DISPLAY"} ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY="$WAYLAND_DISPLAY"} \
    QT_LOGGING_RULES="orlaquin.program.debug=true" \
    QT_MESSAGE_PATTERN='%{time yyyy-MM-ddTHH:mm:ss.zzz} %{message}' \
    "$@" >/dev/null 2>"$log" &
  local started=$!
  for _ in $(seq 3000); do
    grep -q "page shown" "$log" && break
    sleep 0.01
  done
  kill -TERM "$started" 2>/dev/null || true
  wait "$started" 2>/dev/null || true
  shown=$(grep -m1 "page shown" "$log" | awk '{print $1}') || true
  if [ -z "$shown" ]; then
    { echo "no page was shown by $1:"; cat "$log"; } >&2
    return
  fi
  echo $(($(date -d "$shown" +%s%3N) - start))
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

ratios=() ours=() bare=()
printf '%-4s %12s %12s %8s\n' run orlaquin_ms bare_qt_ms ratio
for ((i = 1; i <= runs; ++i)); do
  ours+=("$(first_page_ms "$program")")
  bare+=("$(first_page_ms "$anchor")")
  [ -n "${ours[-1]}" ] && [ -n "${bare[-1]}" ] || exit 1
  ratios+=("$(echo "${ours[-1]} / ${bare[-1]}" | bc -l)")
  printf '%-4d %12d %12d %8.2f\n' "$i" "${ours[-1]}" "${bare[-1]}" "${ratios[-1]}"
done
printf 'median: orlaquin %d ms, bare Qt %d ms, ratio %.2f (platform %s)\n' "$(median "${ours[@]}")" \
  "$(median "${bare[@]}")" "$(median "${ratios[@]}")" "$platform"
