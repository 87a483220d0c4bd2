#!/usr/bin/env bash
# Soak run of a long recording: two hours of a counter signal fed at 20 times real time through a
# private PulseAudio server (a pipe source named like the USB codec, a umockdev turntable) into
# `orlaquin-cli record --split none`, then the exported track checked frame by frame. Reports the
# frames lost and repeated and the tool's memory (resident set) near the start and at the end.
# Not part of the test run: it takes about six minutes and 1.3 GB of disk.
#
#   scripts/soak.sh BUILD_DIR [HOURS] [SPEED]
#
# BUILD_DIR holds tools/orlaquin-cli (any build type). Needs pulseaudio, pactl, umockdev-run and
# python3 (scripts/install-deps.sh installs them).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [HOURS] [SPEED]}
hours=${2:-2}
speed=${3:-20}
cli="$build/tools/orlaquin-cli"
[ -x "$cli" ] || { echo "no $cli" >&2; exit 2; }
seconds=$(python3 -c "print(int($hours * 3600))")

work=$(mktemp -d)
server_pid=
cli_pid=
cleanup() {
  [ -n "$cli_pid" ] && kill "$cli_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work"/{home/.config,run,state,out,tmp}

# A private server: its own runtime folder and socket, no bus, no shared memory.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
export PULSE_RUNTIME_PATH="$work/run" PULSE_STATE_PATH="$work/state"
export DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled:
unset PULSE_CLIENTCONFIG PULSE_CONFIG
pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no \
  --disable-shm=yes --high-priority=no --realtime=no --log-target=stderr \
  -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" 2>"$work/server.log" &
server_pid=$!
export PULSE_SERVER="unix:$work/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.2; done
pactl load-module module-pipe-source source_name=usbcodec file="$work/usbcodec.fifo" \
  format=s16le rate=44100 channels=2 \
  "source_properties=\"device.description='USB Audio CODEC'\"" >/dev/null
pactl load-module module-null-sink sink_name=speakers rate=44100 channels=2 format=s16le \
  "sink_properties=\"device.description='Speakers'\"" >/dev/null

printf 'P: /devices/pci0000:00/0000:00:14.0/usb1/1-1\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=08bb\nA: idProduct=2902\nA: bcdDevice=0100\n\n' \
  >"$work/turntable.umockdev"

# The counter signal: frame n holds n's low 16 bits left and its high 16 bits right. Fed a little
# longer than the recording, paced at SPEED times real time.
python3 - "$work/usbcodec.fifo" "$((seconds + 30))" "$speed" <<'PY' &
import array, sys, time
fifo, seconds, speed = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
step = 4410  # frames per write: 0.1 s of audio
start = time.monotonic()
with open(fifo, "wb", buffering=0) as out:
    for first in range(0, seconds * 44100, step):
        # A frame as a little-endian 32-bit number is its index: low half left, high half right.
        frames = array.array("I", range(first, first + step)).tobytes()
        due = start + first / 44100.0 / speed
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        out.write(frames)
PY
feeder_pid=$!

ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" XDG_STATE_HOME="$work/state" TMPDIR="$work/tmp" umockdev-run --device "$work/turntable.umockdev" -- \
  "$cli" record --out "$work/out" --seconds "$seconds" --split none --source flat \
  >"$work/result.json" 2>"$work/cli.log" &
cli_pid=$!

rss() {  # resident set of the orlaquin-cli process below umockdev-run, in KiB
  local pid
  pid=$(pgrep -P "$cli_pid" -f orlaquin-cli | head -1 || true)
  [ -z "$pid" ] && pid=$cli_pid
  awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0
}
sleep 10
start_rss=$(rss)
end_rss=$start_rss
while kill -0 "$cli_pid" 2>/dev/null; do
  now=$(rss)
  [ "$now" != 0 ] && end_rss=$now
  sleep 5
done
wait "$cli_pid" || { echo "orlaquin-cli failed:"; cat "$work/cli.log"; exit 1; }
cli_pid=
kill "$feeder_pid" 2>/dev/null || true

track=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['tracks'][0]['path'])" "$work/result.json")
python3 - "$track" "$start_rss" "$end_rss" "$speed" <<'PY'
import array, sys
path, start_rss, end_rss, speed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
lost = repeated = frames = 0
previous = None
with open(path, "rb") as f:
    f.seek(44)
    while True:
        block = f.read(4 * 65536)
        if not block:
            break
        values = array.array("I", block[: len(block) // 4 * 4])
        frames += len(values)
        if previous is not None:
            expected = array.array("I", range(previous + 1, previous + 1 + len(values)))
            if values == expected:
                previous = values[-1]
                continue
        for n in values:
            if previous is not None:
                if n > previous + 1:
                    lost += n - previous - 1
                elif n <= previous:
                    repeated += previous - n + 1
            previous = n
print(f"recorded {frames} frames ({frames / 44100 / 3600:.3f} h) at {speed}x real time")
print(f"frames lost: {lost}, frames repeated: {repeated}")
print(f"resident memory: {start_rss} KiB after 10 s, {end_rss} KiB at the end")
PY
grep -i "lost" "$work/cli.log" || true
