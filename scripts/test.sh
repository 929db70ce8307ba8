#!/usr/bin/env bash
# Builds and runs the whole test suite twice: an optimised build, then one
# under AddressSanitizer and UndefinedBehaviorSanitizer. Tests, benchmarks
# and warnings as errors are turned on here; an install build has none.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
for variant in normal sanitize; do
  dir=build
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCKORVAL_TESTS=ON -DCKORVAL_WERROR=ON -DCKORVAL_BENCH=ON)
  if [ "$variant" = sanitize ]; then
    dir=build-sanitize
    flags=(-DCMAKE_BUILD_TYPE=Debug -DCKORVAL_SANITIZE=ON -DCKORVAL_TESTS=ON -DCKORVAL_WERROR=ON -DCKORVAL_BENCH=OFF)
  fi
  echo "=== $variant build ($dir)"
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  ninja -C "$dir"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600)
done
