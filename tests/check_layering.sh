#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a layer includes a header of a layer it may not use. The allowed lists mirror the
# dependencies given to orlaquin_layer() in each folder's CMakeLists.txt; ARCHITECTURE.md draws
# the same picture.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

core="base platform audio res naming settings devices dsp run recording export"
declare -A allowed=(
  [base]=""
  [platform]="base"
  [audio]="base platform"
  [res]="base"
  [naming]="base platform res"
  [settings]="base platform"
  [devices]="base platform audio res"
  # Signal processing in standard C++: no files of its own beyond what audio/ reads and writes.
  [dsp]="base audio"
  # A recording's life on disk, from its journal to its recovery: no capture, no sound server.
  [run]="base platform audio res naming dsp"
  [recording]="base platform audio res naming settings devices dsp run"
  [export]="base platform audio res naming settings"
  # The conversion flow drives the pages through app/pages.h and never sees a widget.
  [app]="$core"
  # The batch tool: its commands in orlaquin_cli (tools/cli/), under the orlaquin-cli executable.
  [tools]="$core app"
  # Skinned controls, the meter widget, image and text loading: nothing of the recorder.
  [ui]="base res"
  # The pages and windows implement app/pages.h over the controls of ui/.
  [wizard]="$core app ui"
  # The program: start-up over everything below it.
  [program]="$core app ui wizard tools"
)
layers="${!allowed[*]}"
status=0
for layer in $layers; do
  [ -d "$layer" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    inc=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    [ "$inc" = "$layer" ] && continue
    case " $layers " in *" $inc "*) ;; *) continue ;; esac
    case " ${allowed[$layer]} " in
      *" $inc "*) ;;
      *) echo "$file: layer '$layer' may not include '$inc'"; status=1 ;;
    esac
  done < <(grep -rHE --include='*.h' --include='*.cpp' '^#include "[^/"]+/' "$layer")
done

# Only platform/ talks to the operating system: elsewhere the system's own headers are refused,
# so that a call to the system cannot slip in beside the platform functions.
system_headers='unistd\.h|fcntl\.h|sys/[^>]+|signal\.h|poll\.h|dirent\.h|pwd\.h|grp\.h|pthread\.h|sched\.h|spawn\.h|termios\.h|dlfcn\.h|syslog\.h|linux/[^>]+'
for layer in $layers; do
  [ "$layer" = platform ] && continue
  [ -d "$layer" ] || continue
  while IFS= read -r line; do
    echo "${line%%:*}: layer '$layer' may not include <${line#*<}; the system is reached through platform/"
    status=1
  done < <(grep -rHE --include='*.h' --include='*.cpp' "^#include <($system_headers)>" "$layer" |
             sed -E 's/:#include </:</')
done
[ $status -eq 0 ] && echo "layering ok"
exit $status
