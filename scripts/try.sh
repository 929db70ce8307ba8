#!/usr/bin/env bash
# Builds the door, lays out a sample board in ./board the first time (later
# runs keep every file you edited there) and starts a local caller session
# on node 1 in this terminal. The board tool picks UTF-8 output from the
# locale; --cp437 or --utf8 among the arguments overrides it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build ckorval board sendquv
[ -d board ] || build/bin/board init board
exec build/bin/board run board "$@"
