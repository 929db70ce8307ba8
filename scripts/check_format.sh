#!/usr/bin/env bash
# Fails when a C++ file of the tree does not follow .clang-format; with
# --fix, rewrites those files instead. The fixtures of tests/fixtures/ are
# left as they are: some are wrong on purpose (the layering check's trees).
# clang-format 14 is the one the layout is kept with; other versions lay
# some constructs out differently.
#
#   scripts/check_format.sh [--fix] [source root]   (default: the repository)
set -euo pipefail
fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
root=${1:-"$(dirname "$0")/.."}
cd "$root"
tool=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$tool" ]; then
  echo "clang-format (14) is needed: scripts/deps.sh clang-format" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/fixtures/')
if [ "$fix" -eq 1 ]; then
  "$tool" -i "${files[@]}"
  exit 0
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! "$tool" --dry-run --Werror "${files[@]}" 2>"$report"; then
  grep -E '^[^ ].*: error:' "$report" | cut -d: -f1 | sort -u | sed 's/$/: not laid out as .clang-format says/' >&2
  echo "scripts/check_format.sh --fix lays them out" >&2
  exit 1
fi
