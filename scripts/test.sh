#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test (unit, integration against a private sound server and umockdev, GUI offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLAQUIN_SANITIZE=ON \
  -DORLAQUIN_BUILD_TESTS=ON
cmake --build build/test
# The recordings through a private PipeWire get up to five tries. PipeWire's PulseAudio service
# runs the test's pipe source and the recording stream as nodes of its graph, which cycles every
# 512 frames (11.6 ms) while a recording asks for 20 ms fragments; when the machine holds those
# nodes' real-time thread back longer than a cycle, PipeWire drops that period of the source and
# puts one of silence in a period later, telling no client (PulseAudio only delays). A failed try
# prints PipeWire's log lines for the missed cycles ("client too slow!"), which name the graph
# position: it matches the first wrong frame. Every failed try is printed.
pipewire='^Servers/.*PipeWire'
status=0
ctest --test-dir build/test --output-on-failure -j "$(nproc)" -E "$pipewire" || status=1
ctest --test-dir build/test --output-on-failure -j "$(nproc)" -R "$pipewire" \
  --repeat until-pass:5 || status=1
exit "$status"
