#!/usr/bin/env bash
# Builds and runs the whole test suite twice: an optimised build, then one
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
for variant in normal sanitize; do
  dir=build
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  if [ "$variant" = sanitize ]; then
    dir=build-sanitize
    flags=(-DCMAKE_BUILD_TYPE=Debug -DCKORVAL_SANITIZE=ON -DCKORVAL_BENCH=OFF)
  fi
  echo "=== $variant build ($dir)"
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  ninja -C "$dir"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600)
done
