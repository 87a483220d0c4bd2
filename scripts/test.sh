#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test (unit, integration against a private sound server and umockdev, GUI offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLAQUIN_SANITIZE=ON \
  -DORLAQUIN_BUILD_TESTS=ON
cmake --build build/test
# The recordings through a private PipeWire get up to five tries: its graph runs on a dummy
# clock that, on a busy machine, now and then loses a whole period of the test's pipe source (the
# recording then differs from the fed signal at a period boundary). Every failed try is printed.
pipewire='^Servers/.*PipeWire'
status=0
ctest --test-dir build/test --output-on-failure -j "$(nproc)" -E "$pipewire" || status=1
ctest --test-dir build/test --output-on-failure -j "$(nproc)" -R "$pipewire" \
  --repeat until-pass:5 || status=1
exit "$status"
