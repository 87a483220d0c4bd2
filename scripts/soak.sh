#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Soak run of a long recording: two hours of a counter signal fed at 20 times real time through a
# private PulseAudio server (a pipe source named like the USB codec, a umockdev turntable) into
# `orlaquin-cli record --split none`, then the exported track checked frame by frame. Reports:
# - the frames lost (a jump forward in the counter) and repeated (a step back), with where in the
#   recording the first breaks are;
# - where a loss was seen: the tool's capture ring (its "capture lost" lines, which tell the
#   server's holes apart from our ring running full), or the sound server, which drops what does
#   not fit into the stream's queue without a word; what it does log (with times) is its main
#   thread falling behind its source ("q overrun"), after which it hands on a burst larger than
#   that queue, so the breaks are shown on the server's clock beside those warnings;
# - the tool's resident memory 10 s after the start, at the end, and the most in between;
# - the machine's load average before, during (the highest) and after the run: at 20 times real
#   time every stall of more than a quarter of a second is a loss, so a busy machine shows losses
#   that the server's overrun count and the load then explain.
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
  --disable-shm=yes --high-priority=no --realtime=no --log-target=stderr --log-level=info --log-time=yes \
  -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" 2>"$work/server.log" &
server_pid=$!
server_started=$(date +%s.%N)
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
cli_started=$(python3 -c "print($(date +%s.%N) - $server_started)")

rss() {  # resident set of the orlaquin-cli process below umockdev-run, in KiB
  local pid
  pid=$(pgrep -P "$cli_pid" -f orlaquin-cli | head -1 || true)
  [ -z "$pid" ] && pid=$cli_pid
  awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
load_before=$(load)
max_load=0
max_rss=0
sleep 10
start_rss=$(rss)
end_rss=$start_rss
while kill -0 "$cli_pid" 2>/dev/null; do
  now=$(rss)
  if [ "$now" != 0 ]; then
    end_rss=$now
    [ "$now" -gt "$max_rss" ] && max_rss=$now
    echo "$SECONDS $now" >>"$work/rss"
  fi
  one=$(cut -d' ' -f1 /proc/loadavg)
  max_load=$(python3 -c "print(max($max_load, $one))")
  # A recording that lost more than the 30 s the feeder gives beyond it would wait for audio
  # that never comes: half a minute after the feeder ended it is ended as Ctrl-C would.
  if ! kill -0 "$feeder_pid" 2>/dev/null; then
    fed_for=$((${fed_for:-0} + 5))
    if [ "$fed_for" -ge 30 ] && [ -z "${interrupted:-}" ]; then
      interrupted=1
      echo "the feeder ended 30 s ago and the recording has not: interrupted (frames were lost)"
      pid=$(pgrep -P "$cli_pid" -f orlaquin-cli | head -1 || true)
      kill -INT "${pid:-$cli_pid}" 2>/dev/null || true
    fi
  fi
  sleep 5
done
load_after=$(load)
wait "$cli_pid" || { echo "orlaquin-cli failed:"; cat "$work/cli.log"; exit 1; }
cli_pid=
kill "$feeder_pid" 2>/dev/null || true

track=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['tracks'][0]['path'])" "$work/result.json")
python3 - "$track" "$speed" "$work/cli.log" "$work/server.log" "$cli_started" <<'PY'
import array, re, sys
path, speed, cli_log, server_log, cli_started = sys.argv[1:6]
speed, cli_started = float(speed), float(cli_started)
lost = repeated = frames = 0
breaks = []  # (frame in the recording, frames lost (+) or repeated (-))
previous = None
with open(path, "rb") as f:
    f.seek(44)
    while True:
        block = f.read(4 * 65536)
        if not block:
            break
        values = array.array("I", block[: len(block) // 4 * 4])
        if previous is not None and values[0] == previous + 1 and \
                values[-1] == previous + len(values) and \
                values == array.array("I", range(previous + 1, previous + 1 + len(values))):
            previous = values[-1]
            frames += len(values)
            continue
        for n in values:
            if previous is not None and n != previous + 1:
                if n > previous + 1:
                    lost += n - previous - 1
                    breaks.append((frames, n - previous - 1))
                else:
                    repeated += previous - n + 1
                    breaks.append((frames, -(previous - n + 1)))
            previous = n
            frames += 1
ring_lost = 0
with open(cli_log, errors="replace") as log:
    for line in log:
        m = re.search(r"lost (\d+) byte\(s\) of audio", line)
        if m:
            ring_lost = int(m.group(1)) // 4
print(f"recorded {frames} frames ({frames / 44100 / 3600:.3f} h) at {speed}x real time")
print(f"in the exported file: {lost} frames lost, {repeated} frames repeated, "
      f"{len(breaks)} break(s) in the counter")
for at, n in breaks[:10]:
    kind = "lost" if n > 0 else "repeated"
    print(f"  at {at / 44100:.1f} s of the recording: {abs(n)} frames {kind}")
print(f"capture ring of the tool: {ring_lost} frames counted lost "
      f"(server holes and ring overflow; see its 'capture lost' lines below)")
# PulseAudio 16 drops data for a record stream whose queue is full (maxlength) without a word.
# What it does say is when its main thread fell behind the source's thread ("q overrun"): then it
# hands the stream a burst larger than the stream's queue once it catches up.
stalls = []
with open(server_log, errors="replace") as log:
    for line in log:
        m = re.match(r"\(\s*([0-9.]+)\|", line)
        if m and "overrun" in line:
            stalls.append(float(m.group(1)))
print(f"sound server: {len(stalls)} warning(s) that its main thread fell behind its source "
      f"(\"q overrun\")" + (f", at {', '.join(f'{t:.0f}' for t in sorted(set(round(t) for t in stalls))[:10])} s"
                            if stalls else ""))
if breaks:
    # Where each break happened on the server's clock: the recording started about when the tool did.
    times = sorted(set(round(cli_started + at / 44100 / speed) for at, _ in breaks))
    print(f"breaks on the server's clock: about {', '.join(str(t) for t in times[:10])} s")
if lost:
    if ring_lost >= lost:
        print("=> every lost frame was counted at the capture ring")
    else:
        # The only other place: the server's queue for the stream ran over. Breaks before the
        # server's first warning mean the tool did not take the data off its socket in time;
        # breaks at the warnings, that the server itself fell behind.
        print(f"=> {lost - ring_lost} lost frame(s) not counted at the capture ring: dropped by the "
              "server when its queue for the stream ran over, before the frames reached the tool")
PY
echo "resident memory of orlaquin-cli: $start_rss KiB 10 s after the start, $end_rss KiB at the end, $max_rss KiB at most"
# Growth that stops early is the buffers being touched once; growth that goes on is a leak.
awk 'NR == 1 {t0 = $1} {n++; t[n] = $1 - t0; r[n] = $2}
     END {printf "  over the run (s: KiB):"; for (q = 0; q <= 4; q++) {i = int(1 + q * (n - 1) / 4);
          printf " %d: %d", t[i], r[i]}; print ""}' "$work/rss"
echo "load average (1, 5, 15 min): $load_before before, $max_load at most (1 min) during, $load_after after"
grep -i "lost" "$work/cli.log" || true
grep -i "Failed to push\|overrun\|overflow" "$work/server.log" | head -5 || true
