#!/usr/bin/env bash
# Builds the door, lays out a sample board in ./board and starts a local
# caller session on node 1 in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build ckorval board sendquv mbread
build/bin/board init board
utf8=()
case "${LANG:-}${LC_ALL:-}" in *UTF-8*|*utf8*) utf8=(--utf8) ;; esac
exec build/bin/board run board "${utf8[@]}" "$@"
