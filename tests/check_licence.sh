#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file, script or CMake file does not state its licence in its first lines
# (after the #! line of a script) as an SPDX tag: GPL-3.0-or-later, the licence in LICENSE.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

tag='SPDX-License-Identifier: GPL-3.0-or-later'
[ -f LICENSE ] && grep -q 'GNU GENERAL PUBLIC LICENSE' LICENSE && grep -q 'Version 3, 29 June 2007' LICENSE ||
  { echo "LICENSE does not hold the GNU GPL version 3"; exit 1; }
missing=0
count=0
while IFS= read -r -d '' f; do
  count=$((count + 1))
  if ! head -n 3 "$f" | grep -qF "$tag"; then
    echo "no licence tag: $f"
    missing=$((missing + 1))
  fi
done < <(find . \( -path ./build -o -path ./.git \) -prune -o -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name CMakeLists.txt -o -name '*.cmake' \
     -o -path ./.ci/run \) -print0 | sort -z)
if [ $missing -gt 0 ]; then
  echo "$missing of $count files lack the line '$tag'"
  exit 1
fi
echo "licence ok ($count files)"
