#!/usr/bin/env bash
# Fails when a layer includes a header of a layer it may not use. The allowed lists mirror the
# dependencies given to orlaquin_layer() in each folder's CMakeLists.txt.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

declare -A allowed=(
  [base]=""
  [platform]="base"
  [audio]="base platform"
  [res]="base"
  [naming]="base platform res"
  [settings]="base platform"
  [devices]="base platform audio res"
  [recording]="base platform audio res naming settings devices"
  [export]="base platform res naming settings"
  [ui]="base res"
  [wizard]="base platform audio res naming settings devices recording export ui"
  [app]="base platform audio res naming settings devices recording export ui wizard"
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
  done < <(grep -HE '^#include "[^/"]+/' "$layer"/*.h "$layer"/*.cpp 2>/dev/null)
done
[ $status -eq 0 ] && echo "layering ok"
exit $status
