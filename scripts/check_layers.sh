#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it must not know:
#   platform/  includes platform/ only;
#   doorkit/   platform/ and doorkit/; mblib/ platform/ and mblib/
#              (the kit and the library never include each other);
#   ckorval/   the three layers and itself;
#   tools/     anything but the tests.
# Every #include of a project path is looked at, "..." and <...> alike.
# Two more rules close the ways around it: no include climbs out of its
# folder with "../", and a header whose opening comment starts with
# "Internal" serves its own layer only. Within ckorval/ the modules (a
# header and its source together) depend on each other in one direction:
# an include circle among them is refused.
#
#   scripts/check_layers.sh [source root]   (default: the repository)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

declare -A allowed=(
  [platform]="platform"
  [doorkit]="platform doorkit"
  [mblib]="platform mblib"
  [ckorval]="platform doorkit mblib ckorval"
  [tools]="platform doorkit mblib ckorval tools"
)
layers="platform doorkit mblib ckorval tools tests bench fuzz"

bad=0
refuse() {
  echo "$1" >&2
  bad=1
}
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1/' <<<"${rest#*:}")
    where="$file:$line: $layer/ must not include"
    case "$header" in
      *../*) refuse "$where by a relative path (\"../\")"; continue ;;
      */*) ;;
      *) continue ;;
    esac
    target=${header%%/*}
    case " $layers " in *" $target "*) ;; *) continue ;; esac
    case " ${allowed[$layer]} " in
      *" $target "*) ;;
      *) refuse "$where $target/"; continue ;;
    esac
    if [ "$target" != "$layer" ] && [ -f "$header" ] && head -n 1 "$header" | grep -qE '^//[[:space:]]*Internal'; then
      refuse "$where $header, internal to $target/"
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' \
             --include='*.h' --include='*.cpp' "$layer" || true)
done
# The door's modules in one direction: every "a includes ckorval/b.h" as an
# edge a -> b, and tsort names the modules of any circle.
if [ -d ckorval ]; then
  edges=$(grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"ckorval/[A-Za-z0-9_]+\.h"' \
            --include='*.h' --include='*.cpp' ckorval |
          sed -E 's|^ckorval/([A-Za-z0-9_]+)\.[a-z]+:[0-9]+:.*"ckorval/([A-Za-z0-9_]+)\.h"|\1 \2|' |
          awk '$1 != $2' | sort -u)
  if [ -n "$edges" ]; then
    loop=$(tsort <<<"$edges" 2>&1 >/dev/null | sed -n 's/^tsort: //p' | grep -v 'input contains a loop' | tr '\n' ' ' || true)
    [ -z "$loop" ] || refuse "ckorval/ modules include each other in a circle: $loop"
  fi
fi
if [ "$bad" -ne 0 ]; then
  echo "includes against the layering (ckorval -> mblib, doorkit -> platform)" >&2
  exit 1
fi
