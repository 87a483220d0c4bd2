#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Walk the whole wizard without a turntable, on real parts: a private PulseAudio server whose
# capture source is named like a USB audio codec ("USB Audio CODEC") and is fed a generated record
# side (three pieces with silent gaps, repeated) at real time, and the wizard run under umockdev
# with a TI PCM2902 deck (turntable and cassette) plugged in. The monitor plays on your own sound
# server when it can be reached, else into a silent sink. Your settings and unfinished recordings
# are not touched; everything the demo makes is removed when the wizard ends, the exported albums
# too unless ORLAQUIN_DEMO_OUT names a folder to keep them in.
#
# Usage: scripts/demo.sh [BUILD_DIR]     (default build/release; built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "demo.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the wizard needs one" >&2
  exit 1
fi
for tool in pulseaudio pactl paplay parec sox umockdev-run; do
  command -v "$tool" >/dev/null || { echo "demo.sh: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
if [ ! -x "$build/program/orlaquin" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLAQUIN_BUILD_TESTS=OFF
  cmake --build "$build" --target orlaquin --parallel "${ORLAQUIN_JOBS:-$(nproc)}"
fi
program=$(cd "$build/program" && pwd)/orlaquin

work=$(mktemp -d "${TMPDIR:-/tmp}/orlaquin-demo.XXXXXX")
pids=()
cleanup() {
  # The feeders first, then the server.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p -m 700 "$work/pulse/home" "$work/pulse/run" "$work/pulse/state" "$work/home/.config" \
  "$work/state"
out=${ORLAQUIN_DEMO_OUT:-$work/Music}
mkdir -p "$out"

# The record side: three "songs" of mixed tones over a little surface noise, with three-second
# gaps, then a run-out groove.
song() { sox -n -r 44100 -c 2 -b 16 -e signed "$1" synth "$2" sine "$3" sine "$4" gain -12 remix 1,2 1,2; }
gap() { sox -n -r 44100 -c 2 -b 16 -e signed "$1" synth "$2" pinknoise gain -60; }
song "$work/s1.wav" 40 220 330
gap "$work/g1.wav" 3
song "$work/s2.wav" 50 440 550
gap "$work/g2.wav" 3
song "$work/s3.wav" 45 500 660
gap "$work/g3.wav" 8
sox "$work"/s1.wav "$work"/g1.wav "$work"/s2.wav "$work"/g2.wav "$work"/s3.wav "$work"/g3.wav \
  "$work/side.wav"
rm -f "$work"/s?.wav "$work"/g?.wav

# The private sound server: nothing of it reaches a session bus or your own server's state.
server="unix:$work/pulse/run/native"
env -u PULSE_SERVER HOME="$work/pulse/home" XDG_CONFIG_HOME="$work/pulse/home" XDG_RUNTIME_DIR="$work/pulse/run" \
  PULSE_RUNTIME_PATH="$work/pulse/run" PULSE_STATE_PATH="$work/pulse/state" \
  DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled: \
  pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no \
  --disable-shm=yes --high-priority=no --realtime=no --log-target=file:"$work/pulse/server.log" \
  -L "module-native-protocol-unix socket=$work/pulse/run/native auth-anonymous=1" &
pids+=($!)
for _ in $(seq 100); do pactl --server="$server" info >/dev/null 2>&1 && break; sleep 0.1; done
pactl --server="$server" info >/dev/null || { cat "$work/pulse/server.log" >&2; exit 1; }
load() { pactl --server="$server" load-module "$@" >/dev/null; }

# Monitoring: your own sound server, else a sink that plays nowhere. Loaded first, so the wizard
# chooses it for the monitor.
own="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/pulse/native"
if [ -S "$own" ] && pactl --server="unix:$own" info >/dev/null 2>&1; then
  load module-tunnel-sink server="unix:$own" sink_name=speakers \
    sink_properties=device.description=Speakers
  echo "demo.sh: the monitor plays on your own sound output" >&2
else
  load module-null-sink sink_name=speakers sink_properties=device.description=Speakers
  echo "demo.sh: your sound output cannot be reached; the monitor plays into a silent sink" >&2
fi

# The codec: a pipe source (the server makes its FIFO), fed at real time. The side is played into a sink of its own, whose
# clock paces it, and recorded from that sink's monitor into the pipe.
load module-pipe-source source_name=usbcodec file="$work/codec.fifo" format=s16le rate=44100 \
  channels=2 "source_properties=\"device.description='USB Audio CODEC'\""
load module-null-sink sink_name=turntable sink_properties=device.description=Turntable
parec --server="$server" --device=turntable.monitor --raw --format=s16le --rate=44100 \
  --channels=2 --latency-msec=20 >"$work/codec.fifo" 2>>"$work/feeder.log" &
pids+=($!)
(
  trap 'kill $player 2>/dev/null; exit 0' TERM
  while :; do
    paplay --server="$server" --device=turntable "$work/side.wav" 2>>"$work/feeder.log" &
    player=$!
    wait $player || exit 0
  done
) &
pids+=($!)

# The deck: a PCM2902 on the USB bus, as udev shows it inside umockdev.
cat >"$work/deck.umockdev" <<'DEVICE'
P: /devices/pci0000:00/0000:00:14.0/usb1/1-1
N: bus/usb/001/002
E: DEVNAME=/dev/bus/usb/001/002
E: DEVTYPE=usb_device
E: SUBSYSTEM=usb
E: PRODUCT=8bb/2902/100
A: idVendor=08bb
A: idProduct=2902
A: bcdDevice=0100
A: product=USB Audio CODEC
DEVICE

# A home of its own: the export folder is its music folder.
echo "XDG_MUSIC_DIR=\"$out\"" >"$work/home/.config/user-dirs.dirs"
echo "demo.sh: the albums go to $out" >&2
status=0
env PULSE_SERVER="$server" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_STATE_HOME="$work/state" \
  umockdev-run --device "$work/deck.umockdev" -- "${ORLAQUIN_DEMO_COMMAND:-$program}" || status=$?
exit $status
