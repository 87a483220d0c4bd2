#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Record sides made of real music, with known gaps, through the split detector and through the
# gap finder with the number of tracks given, and counts for each: gaps found (a boundary within
# 0.5 s of the gap), cuts inside the music, cuts in the lead-in or run-out, and gaps missed.
#
#   bench/gap_finder_sides.sh BUILD_DIR [KEEP_DIR]
#
# BUILD_DIR holds tools/orlaquin-cli and bench/bench_vinyl_noise. The music is the freely
# licensed game music that Debian ships in asc-music and singularity-music (installed here on
# demand when running as root). Each side: a lead-in, excerpts of pieces (some fading out, some
# starting quietly, some with a quiet passage inside) with gaps of 1.2 to 4 s between them, a
# run-out; then surface noise, crackle and a scratch's tick over all of it (bench_vinyl_noise),
# so the gaps are full of crackle. The sides T* were used to tune the gap finder; the sides U*
# were not, and are reported apart. KEEP_DIR, when given, keeps the sides made.
set -euo pipefail

build=$(realpath "${1:?usage: $0 BUILD_DIR [KEEP_DIR]}")
keep=${2:-}
cli="$build/tools/orlaquin-cli"
noise="$build/bench/bench_vinyl_noise"
[ -x "$cli" ] || { echo "no $cli: build orlaquin-cli first" >&2; exit 2; }
[ -x "$noise" ] || { echo "no $noise: build bench_vinyl_noise first" >&2; exit 2; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is not installed" >&2; exit 2; }

S=/usr/share/games/singularity/music
A=/usr/share/games/asc/music
if [ ! -d "$S" ] || [ ! -d "$A" ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y --no-install-recommends asc-music singularity-music >/dev/null
  else
    echo "install asc-music and singularity-music (Debian packages) first" >&2
    exit 2
  fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{home/.config,tmp,state}
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp" \
  XDG_STATE_HOME="$work/state" LC_ALL=C.UTF-8

# A side: "name|noise dB|clicks per second|seed|lead-in s|run-out s" then, per piece,
# "file|start s|length s|fade-in s|fade-out s|quiet passage at s (0: none)|gap after s".
# The last piece's gap is ignored (the run-out follows).
SIDES=(
  "T1|-52|6|1|3|20
$S/A New Journey.ogg|20|75|0|6|0|2.5
$S/Nebula.ogg|0|90|4|0|40|1.5
$S/Awakening.ogg|30|60|0|8|0|3
$S/Coherence.ogg|60|80|6|0|0|2
$S/Inevitable.ogg|0|70|0|10|0|0"
  "T2|-48|12|2|5|30
$S/Aberrations.ogg|0|100|0|0|0|2
$S/Through Space.ogg|10|65|3|5|30|1.2
$A/frontiers.mp3|40|90|0|8|0|4
$S/Media Threat.ogg|100|60|8|0|0|2.5
$S/Orbital Elevator.ogg|20|85|0|6|50|2
$S/Deprecation.ogg|0|55|2|12|0|0"
  "T3|-56|3|3|2|15
$S/Advanced Simulacra.ogg|150|70|5|5|0|3
$A/machine_wars.mp3|0|80|0|4|35|2
$S/By-Product.ogg|40|50|0|0|0|1.5
$S/Enemy Unknown.ogg|10|75|10|10|0|3.5
$S/lose/Chimes They Fade.ogg|0|42|0|0|0|0"
  "U1|-50|9|4|4|25
$S/win/Apex Aleph.ogg|0|100|0|6|0|2
$A/time_to_strike.mp3|60|75|5|0|30|3
$S/Awakening.ogg|120|80|0|10|0|1.8
$S/lose/March Thee to Dis.ogg|0|43|3|5|0|2.5
$S/Nebula.ogg|150|90|6|8|45|0"
  "U2|-46|15|5|6|40
$S/Coherence.ogg|150|60|0|5|0|2.2
$S/Inevitable.ogg|120|70|8|0|25|3
$S/A New Journey.ogg|200|80|0|12|0|1.4
$S/Media Threat.ogg|0|60|4|4|0|2.8
$S/Through Space.ogg|120|75|0|0|40|2
$A/frontiers.mp3|200|60|6|10|0|0"
)

FMT=(-r 44100 -c 2 -b 16 -e signed-integer)

# Builds one side into $work/<name>.wav and its gaps (start end, seconds) into <name>.gaps, the
# music's start and end into <name>.music.
build_side() {
  local spec=$1 header name noise_db clicks seed lead run
  header=$(head -n1 <<<"$spec")
  IFS='|' read -r name noise_db clicks seed lead run <<<"$header"
  local parts=() at=$lead index=0 gaps=""
  sox -V1 -n "${FMT[@]}" "$work/p-lead.wav" trim 0 "$lead"
  parts+=("$work/p-lead.wav")
  local music_start=$lead
  while IFS='|' read -r file start length fin fout quiet gap; do
    [ -n "$file" ] || continue
    index=$((index + 1))
    local piece="$work/p-$index.wav"
    local effects=(trim "$start" "$length")
    [ "$fin" != 0 ] && effects+=(fade q "$fin")
    [ "$fout" != 0 ] && effects+=(fade q 0 "$length" "$fout")
    sox -V1 "$file" "${FMT[@]}" "$piece" "${effects[@]}"
    if [ "$quiet" != 0 ]; then
      # Six seconds played 20 dB softer: a quiet passage inside the music.
      sox -V1 "$piece" "$work/q1.wav" trim 0 "$quiet"
      sox -V1 "$piece" "$work/q2.wav" trim "$quiet" 6 vol 0.1
      sox -V1 "$piece" "$work/q3.wav" trim "$(echo "$quiet + 6" | bc)"
      sox -V1 "$work/q1.wav" "$work/q2.wav" "$work/q3.wav" "$piece"
    fi
    parts+=("$piece")
    local seconds
    seconds=$(soxi -D "$piece")
    at=$(echo "$at + $seconds" | bc -l)
    if [ "$gap" != 0 ]; then
      sox -V1 -n "${FMT[@]}" "$work/g-$index.wav" trim 0 "$gap"
      parts+=("$work/g-$index.wav")
      gaps+="$at $(echo "$at + $gap" | bc -l)"$'\n'
      at=$(echo "$at + $gap" | bc -l)
    fi
  done < <(tail -n +2 <<<"$spec")
  local music_end=$at
  sox -V1 -n "${FMT[@]}" "$work/p-run.wav" trim 0 "$run"
  parts+=("$work/p-run.wav")
  sox -V1 "${parts[@]}" "$work/clean.wav"
  sox -V1 "$work/clean.wav" -t raw - |
    "$noise" --noise-db "$noise_db" --clicks "$clicks" --seed "$seed" |
    sox -V1 -t raw "${FMT[@]}" - "$work/$name.wav"
  printf '%s' "$gaps" >"$work/$name.gaps"
  echo "$music_start $music_end" >"$work/$name.music"
  rm -f "$work"/p-*.wav "$work"/g-*.wav "$work"/q*.wav "$work/clean.wav"
  echo $((index))
}

# Prints "found inside-music lead-in/run-out missed" for the boundaries (all split positions but
# the last, which ends the last track) in the JSON file $3.
score() {
  python3 - "$1" "$2" "$3" <<'PY'
import json, sys
gaps = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
music = tuple(map(float, open(sys.argv[2]).read().split()))
doc = json.load(open(sys.argv[3]))
cuts = [p / 176400.0 for p in doc["splitPositions"][:-1]]
found = [False] * len(gaps)
inside = outside = 0
for c in cuts:
    hit = [i for i, (a, b) in enumerate(gaps) if a - 0.5 <= c <= b + 0.5]
    if hit:
        found[hit[0]] = True
    elif music[0] - 0.5 <= c <= music[1] + 0.5:
        inside += 1
    else:
        outside += 1
print(f"{sum(found)}/{len(gaps)} found, {inside} inside music, {outside} in lead-in/run-out, "
      f"{len(gaps) - sum(found)} missed")
PY
}

printf '%-5s %-9s %s\n' side finder result
for spec in "${SIDES[@]}"; do
  name=$(head -n1 <<<"$spec" | cut -d'|' -f1)
  tracks=$(build_side "$spec")
  "$cli" analyse "$work/$name.wav" >"$work/detector.json" 2>/dev/null
  "$cli" analyse "$work/$name.wav" --tracks "$tracks" >"$work/finder.json" 2>/dev/null
  printf '%-5s %-9s %s\n' "$name" detector "$(score "$work/$name.gaps" "$work/$name.music" "$work/detector.json")"
  printf '%-5s %-9s %s\n' "$name" "gaps N=$tracks" "$(score "$work/$name.gaps" "$work/$name.music" "$work/finder.json")"
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    cp "$work/$name.wav" "$work/$name.gaps" "$work/$name.music" "$keep/"
    cp "$work/finder.json" "$keep/$name.finder.json"
    cp "$work/detector.json" "$keep/$name.detector.json"
  fi
done
