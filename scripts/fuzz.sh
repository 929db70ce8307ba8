#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every one of them, side by side, for
# the given number of seconds (default 60) from its seeds in
# fuzz/corpus/<name>/ (mb_fuzz: fuzz/corpus/mb/).
#
#   scripts/fuzz.sh [seconds]
#
# What a run adds to a corpus goes to build-fuzz/corpus/<target>/; the seeds
# stay as they are. A crash, a sanitizer report, a leak or an input that
# takes more than 10 s fails the run; its input is kept in
# build-fuzz/findings/<target>/ for joining the seeds once it is mended.
# The input limit admits a full day's DAILY.DBF (24 records) and a base of
# several messages.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
max_len=16384
dir=build-fuzz
scripts/deps.sh clang libclang-rt-dev

# The build is quiet unless it fails; then its output is shown whole.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
         -DCKORVAL_FUZZ=ON -DCKORVAL_SANITIZE=ON -DCKORVAL_TESTS=OFF -DCKORVAL_BENCH=OFF &&
       ninja -C "$dir" -j"${CKORVAL_JOBS:-6}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "fuzz.sh: the fuzz targets did not build" >&2
  exit 1
fi

targets=()
for src in fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done

# Relative paths on purpose: the targets must work with them.
declare -A pids
for t in "${targets[@]}"; do
  seeds="fuzz/corpus/${t%_fuzz}"
  [ -d "$seeds" ] || { echo "no seeds for $t in $seeds" >&2; exit 1; }
  rm -rf "$dir/findings/$t"  # the last run's are in its report
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t" "$dir/logs"
  "$dir/bin/$t" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" \
      "$dir/corpus/$t" "$seeds" >"$dir/logs/$t.log" 2>&1 &
  pids[$t]=$!
done

failed=0
printf '%-16s %12s %8s  %s\n' target executions corpus result
for t in "${targets[@]}"; do
  status=0
  wait "${pids[$t]}" || status=$?
  log="$dir/logs/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  units=$(find "$dir/corpus/$t" -type f | wc -l)
  findings=$(find "$dir/findings/$t" -type f | wc -l)
  result=ok
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    result="FAILED (exit $status, inputs in $dir/findings/$t/, log $log)"
    failed=1
  fi
  printf '%-16s %12s %8s  %s\n' "$t" "${runs:-?}" "$units" "$result"
done
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found faults: mend them, then copy the inputs into fuzz/corpus/<name>/" >&2
  exit 1
fi
