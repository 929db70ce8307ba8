#!/bin/sh
# Runs every measurement in bench/ on the optimised build and prints the
# figures, each with its floor from the same run (see bench/README.md).
# Usage: bench/run.sh [build directory]   (default: build)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
ninja -C "$build" -j6 mb_bench door_bench key_wait lock_wait ckorval
"$build/bin/mb_bench" --benchmark_min_time=0.5
"$build/bin/door_bench" --benchmark_min_time=0.5
"$build/bin/key_wait" 10 1000
"$build/bin/lock_wait" 5
