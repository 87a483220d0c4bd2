#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a C++ file differs from what clang-format 14 makes of it under the repository's
# .clang-format. scripts/install-deps.sh installs clang-format-14; other versions format
# differently, so they are not used.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

format=
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null &&
     "$candidate" --version | grep -qE 'version 14\.'; then
    format=$candidate
    break
  fi
done
if [ -z "$format" ]; then
  echo "clang-format 14 not found: run scripts/install-deps.sh"
  exit 1
fi

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(
  find . \( -path ./build -o -path './.*' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if ! "$format" --dry-run --Werror "${files[@]}"; then
  echo "format differs: run $format -i on the files named above"
  exit 1
fi
echo "format ok (${#files[@]} files)"
