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
# "Internal" serves its own layer only.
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
if [ "$bad" -ne 0 ]; then
  echo "includes against the layering (ckorval -> mblib, doorkit -> platform)" >&2
  exit 1
fi
