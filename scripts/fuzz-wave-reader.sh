#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the WAV reader's libFuzzer target in build/fuzz (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for the given number of seconds (default 60) from a
# seed corpus of small files written by sox. Crashing inputs land in build/fuzz/wave_reader-*.
#   scripts/fuzz-wave-reader.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORLAQUIN_BUILD_FUZZ=ON -DORLAQUIN_BUILD_TESTS=OFF -DORLAQUIN_SANITIZE=ON >/dev/null
cmake --build "$build" --target wave_reader_fuzz -j2

seeds="$build/wave_reader_seeds"
corpus="$build/wave_reader_corpus"
mkdir -p "$seeds" "$corpus"
if [ -z "$(ls -A "$seeds")" ]; then
  # 5 ms of a tone in the forms the reader meets: each bit depth, float, extensible, a LIST chunk.
  gen() { sox -n -r 8000 "$@" synth 0.005 sine 440; }
  gen -c 2 -b 16 "$seeds/s16.wav"
  gen -c 1 -b 8 "$seeds/u8.wav"
  gen -c 2 -b 24 "$seeds/s24.wav"
  gen -c 1 -b 32 -e signed-integer "$seeds/s32.wav"
  gen -c 2 -b 32 -e floating-point "$seeds/f32.wav"
  gen -c 3 -b 16 "$seeds/ext3.wav"
  gen -c 2 -b 16 --comment "seed" "$seeds/list.wav"
fi

dict="$build/wave_reader.dict"
printf '"RIFF"\n"WAVE"\n"fmt "\n"data"\n"LIST"\n"INFO"\n"\\xfe\\xff"\n' >"$dict"

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/fuzz/wave_reader_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
  -dict="$dict" -artifact_prefix="$build/wave_reader-" "$corpus" "$seeds"
