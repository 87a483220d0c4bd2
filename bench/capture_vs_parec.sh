#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The capture path at real time, side by side in one run: CPU seconds per minute of capture of
# `orlaquin-cli record` (flat source, with the monitor and with --monitor off) against `parec`
# recording the same source to a file at the same latency: parec's fragments are LATENCY_MS long,
# by default those the capture stream asks for (kCaptureFragmentUsec in
# platform/pulse_sound_services.cpp). parec runs twice, once under umockdev-run like the tool
# (whose preload library wraps every read and write), once without; the ratios are against the
# first. The monitor's anchor is `paplay` playing the same stream (from a second parec, not
# counted) on the monitor's sink with the monitor stream's buffer (kPlaybackTargetBytes) and
# request size (kPlaybackRequestUsec), also under umockdev-run: the tool with the monitor is
# compared with parec + paplay, the tool without it with parec alone.
#
#   bench/capture_vs_parec.sh BUILD_DIR [SECONDS] [RUNS] [LATENCY_MS]
#
# BUILD_DIR holds tools/orlaquin-cli (a Release build). Each run starts the recorders together on
# one private PulseAudio server with shared memory on, as on a desktop; the USB turntable is shown
# by umockdev, its capture device is a remap of a null sink's monitor fed by a sine generator
# inside the server (timer-driven like a sound card, no feeder process), and the monitor plays on
# a second null sink. Only the steady state counts: each process's CPU time (user + system, all
# threads, from /proc) is read once every recorder is capturing and again SECONDS later, and so
# is each recorder's resident memory, and half-way (with SECONDS=600: whether it stays flat over
# ten minutes).
# Prints each run, then the medians and the median ratios against parec of the same run.
# With BASE_CLI set to another build's orlaquin-cli (say, of the commit before a change), that
# one records beside them too (base_monitor, base_no_monitor), for a before-and-after in one run.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [SECONDS] [RUNS]}
seconds=${2:-60}
runs=${3:-3}
source_dir=$(dirname "$0")/..
fragment_us=$(sed -n 's/.*kCaptureFragmentUsec = \([0-9]*\);.*/\1/p' \
  "$source_dir/platform/pulse_sound_services.cpp")
latency_ms=${4:-$((${fragment_us:-10000} / 1000))}
playback_bytes=$(sed -n 's/.*kPlaybackTargetBytes = \([0-9]*\);.*/\1/p' \
  "$source_dir/platform/pulse_sound_services.cpp")
request_us=$(sed -n 's/.*kPlaybackRequestUsec = \([0-9]*\);.*/\1/p' \
  "$source_dir/platform/pulse_sound_services.cpp")
request_bytes=$((${request_us:-20000} * 44100 / 1000000 * 4))
cli="$(realpath "$build")/tools/orlaquin-cli"
[ -x "$cli" ] || { echo "no $cli: build orlaquin-cli first" >&2; exit 2; }
for tool in pulseaudio pactl parec paplay umockdev-run; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- the private server ------------------------------------------------------------------------
mkdir -p "$work"/{home/.config,run,state,tmp}
server="unix:$work/run/native"
env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_RUNTIME_DIR="$work/run" PULSE_RUNTIME_PATH="$work/run" PULSE_STATE_PATH="$work/state" \
  DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled: \
  pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no \
  --disable-shm=no --high-priority=no --realtime=no --log-target=stderr \
  -L "module-native-protocol-unix socket=$work/run/native auth-anonymous=1" \
  >"$work/server.log" 2>&1 &
server_pid=$!
pids+=("$server_pid")
for _ in $(seq 200); do
  pactl --server="$server" info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl --server="$server" info >/dev/null || { cat "$work/server.log" >&2; exit 1; }
load() { pactl --server="$server" load-module "$@" >/dev/null; }
load module-null-sink sink_name=deck rate=44100 channels=2 format=s16le \
  "sink_properties=\"device.description='USB Audio CODEC'\""
load module-sine sink=deck frequency=440
load module-remap-source master=deck.monitor source_name=usbcodec \
  "source_properties=\"device.description='USB Audio CODEC'\""
load module-null-sink sink_name=speakers rate=44100 channels=2 format=s16le \
  "sink_properties=\"device.description='Speakers'\""

# The turntable on the USB bus, as sysfs shows it.
printf '%s\n' "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1" "E: SUBSYSTEM=usb" \
  "E: DEVTYPE=usb_device" "A: idVendor=08bb" "A: idProduct=2902" "A: bcdDevice=0100" "" \
  >"$work/turntable.umockdev"

export PULSE_SERVER="$server" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  TMPDIR="$work/tmp" LC_ALL=C.UTF-8

# CPU seconds (user + system, every thread) of a process so far, from /proc/PID/stat.
hz=$(getconf CLK_TCK)
cpu() { awk -v hz="$hz" '{sub(/^.*\) /, ""); print ($12 + $13) / hz}' "/proc/$1/stat"; }
# Resident memory in kB (and its peak so far) of a process.
rss() { awk '/^VmRSS/ {r = $2} /^VmHWM/ {h = $2} END {print r " " h}' "/proc/$1/status"; }
# Voluntary context switches (wake-ups) of all its threads so far.
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ {s += $2} END {print s}'; }
# The tool's own process below umockdev-run.
child_of() {
  local c=""
  for _ in $(seq 100); do
    c=$(cat /proc/"$1"/task/*/children 2>/dev/null | awk '{print $1; exit}')
    [ -n "$c" ] && { echo "$c"; return; }
    sleep 0.05
  done
}
started() { grep -q "Ctrl-C ends the recording" "$1"; }

anchors=(parec_umockdev parec paplay_umockdev)
names=("${anchors[@]}" cli_monitor cli_no_monitor)
base_cli=${BASE_CLI:+$(realpath "$BASE_CLI")}
[ -n "$base_cli" ] && names+=(base_monitor base_no_monitor)
declare -A per_min=() wake=()
printf '%-4s' run
for n in "${names[@]}"; do printf ' %16s' "$n"; done
printf ' %16s  %s\n' server 'ratios (monitor: to parec_umockdev + paplay_umockdev; else to parec_umockdev)'
# The anchor of a recorder: parec, and paplay for one that plays the monitor.
anchor_of() {
  local p q
  p=$(echo "${per_min[parec_umockdev]}" | awk '{print $NF}')
  if [[ $1 == *_no_monitor ]]; then
    echo "$p"
  else
    q=$(echo "${per_min[paplay_umockdev]}" | awk '{print $NF}')
    echo "$p + $q" | bc -l
  fi
}

for ((r = 1; r <= runs; ++r)); do
  declare -A pid=()
  parec_args=(--device=usbcodec --format=s16le --rate=44100 --channels=2 --raw "--latency-msec=$latency_ms")
  parec "${parec_args[@]}" >"$work/parec.raw" 2>"$work/parec.log" &
  pid[parec]=$!
  umockdev-run --device "$work/turntable.umockdev" -- parec "${parec_args[@]}" \
    >"$work/parec_umockdev.raw" 2>"$work/parec_umockdev.log" &
  wrap_parec=$!
  # The monitor's anchor: the same stream played on the monitor's sink.
  parec "${parec_args[@]}" 2>/dev/null | umockdev-run --device "$work/turntable.umockdev" -- \
    paplay --device=speakers --format=s16le --rate=44100 --channels=2 --raw \
    "--latency=${playback_bytes:-12288}" "--process-time=$request_bytes" 2>"$work/paplay.log" &
  wrap_paplay=$!
  declare -A wrap=()
  recorders=(cli_monitor cli_no_monitor)
  [ -n "$base_cli" ] && recorders+=(base_monitor base_no_monitor)
  for n in "${recorders[@]}"; do
    tool=$cli
    [[ $n == base_* ]] && tool=$base_cli
    monitor=()
    [[ $n == *_no_monitor ]] && monitor=(--monitor off)
    mkdir -p "$work/out_$n"
    umockdev-run --device "$work/turntable.umockdev" -- "$tool" record --out "$work/out_$n" \
      --seconds $((seconds + 120)) --split none --source flat "${monitor[@]}" \
      >"$work/$n.json" 2>"$work/$n.log" &
    wrap[$n]=$!
  done
  for log in "${recorders[@]/#/$work/}"; do
    log+=.log
    for _ in $(seq 300); do started "$log" && break; sleep 0.1; done
    started "$log" || { cat "$log" >&2; exit 1; }
  done
  pid[parec_umockdev]=$(child_of "$wrap_parec")
  pid[paplay_umockdev]=$(child_of "$wrap_paplay")
  for n in "${recorders[@]}"; do pid[$n]=$(child_of "${wrap[$n]}"); done
  sleep 2  # past the start-up
  declare -A c0=() w0=() m0=()
  for n in "${names[@]}"; do
    c0[$n]=$(cpu "${pid[$n]}")
    w0[$n]=$(wakeups "${pid[$n]}")
    m0[$n]=$(rss "${pid[$n]}")
  done
  s0=$(cpu "$server_pid")
  sleep "$(echo "$seconds / 2" | bc -l)"
  declare -A mh=()
  for n in "${recorders[@]}"; do read -r mh[$n] _ <<<"$(rss "${pid[$n]}")"; done
  sleep "$(echo "$seconds / 2" | bc -l)"
  printf '%-4s' "$r"
  for n in "${names[@]}"; do
    c=$(echo "($(cpu "${pid[$n]}") - ${c0[$n]}) * 60 / $seconds" | bc -l)
    w=$(echo "($(wakeups "${pid[$n]}") - ${w0[$n]}) / $seconds" | bc -l)
    per_min[$n]+="$c "
    wake[$n]+="$w "
    printf ' %16.3f' "$c"
  done
  s=$(echo "($(cpu "$server_pid") - $s0) * 60 / $seconds" | bc -l)
  per_min[server]+="$s "
  printf ' %16.3f' "$s"
  for n in "${recorders[@]}"; do
    c=$(echo "${per_min[$n]}" | awk '{print $NF}')
    p=$(anchor_of "$n")
    per_min[${n}_ratio]+="$(echo "$c / $p" | bc -l) "
    printf ' %s=%.2f' "$n" "$(echo "$c / $p" | bc -l)"
  done
  echo
  printf '     resident kB at the start -> half-way -> at the end (peak):'
  for n in "${recorders[@]}"; do
    read -r r0 _ <<<"${m0[$n]}"
    read -r r1 h1 <<<"$(rss "${pid[$n]}")"
    printf ' %s %s->%s->%s (%s)' "$n" "$r0" "${mh[$n]}" "$r1" "$h1"
  done
  echo
  for n in "${recorders[@]}"; do kill -INT "${pid[$n]}"; done
  kill -INT "${pid[parec]}" "${pid[parec_umockdev]}" "${pid[paplay_umockdev]}"
  for n in "${recorders[@]}"; do
    wait "${wrap[$n]}" || { echo "orlaquin-cli record failed:" >&2; cat "$work/$n.log" >&2; exit 1; }
  done
  wait "${pid[parec]}" "$wrap_parec" "$wrap_paplay" || true
  grep -H "lost" "$work"/*_monitor.log >&2 || true
  rm -rf "$work"/out*/* "$work"/*.raw
  unset pid c0 w0 m0 mh wrap
done

median() { printf '%s\n' $1 | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "CPU seconds per minute of capture (median of $runs runs of $seconds s; parec at $latency_ms ms):"
for n in "${names[@]}" server; do
  m=$(median "${per_min[$n]}")
  printf '  %-16s %7.3f s/min  (%.2f %% of one core)' "$n" "$m" "$(echo "$m / 60 * 100" | bc -l)"
  [ -n "${wake[$n]:-}" ] && printf ', %.0f wake-ups/s' "$(median "${wake[$n]}")"
  echo
done
for n in "${names[@]:${#anchors[@]}}"; do
  anchor=parec_umockdev
  [[ $n == *_no_monitor ]] || anchor+=" + paplay_umockdev"
  printf '  median ratio %s / (%s): %.2f\n' "$n" "$anchor" "$(median "${per_min[${n}_ratio]}")"
done
