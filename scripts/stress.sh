#!/usr/bin/env bash
# The proofs in their whole form: the proofs program (many nodes, crashes,
# power loss, full disks, hostile files and input, hang-ups) run once with
# CKORVAL_STRESS set, so that the random kills of the store and posting
# number 20 * CKORVAL_STRESS (default 10: 200), under the sanitizer build;
# then, when given a number of seconds, every fuzz target for that long.
# Prints the figures (the kills counted are those that found the door
# still running; the power-loss states are the distinct ones judged) and
# exits non-zero on any failure.
#
#   scripts/stress.sh [fuzz seconds]
#
# CKORVAL_STRESS=n sets the pressure; CKORVAL_STRESS_BUILD=normal runs the
# optimised build instead of the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
stress=${CKORVAL_STRESS:-10}
fuzz_seconds=${1:-0}
scripts/deps.sh

if [ "${CKORVAL_STRESS_BUILD:-sanitize}" = normal ]; then
  dir=build
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCKORVAL_TESTS=ON -DCKORVAL_WERROR=ON)
else
  dir=build-sanitize
  flags=(-DCMAKE_BUILD_TYPE=Debug -DCKORVAL_SANITIZE=ON -DCKORVAL_TESTS=ON -DCKORVAL_WERROR=ON -DCKORVAL_BENCH=OFF)
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
ninja -C "$dir" -j"${CKORVAL_JOBS:-6}" test_proofs ckorval fault_door send_marker sendquv mbread >/dev/null

mkdir -p "$dir/logs"
log="$dir/logs/stress.log"
echo "=== proofs with CKORVAL_STRESS=$stress ($dir), log in $log"
started=$(date +%s)
status=0
CKORVAL_STRESS="$stress" "$dir/bin/test_proofs" >"$log" 2>&1 || status=$?
elapsed=$(( $(date +%s) - started ))

# The figures the proofs print as they go.
figure() { sed -n "$1" "$log" | head -1; }
passed=$(grep -c '^\[       OK \]' "$log" || true)
failed=$(grep -c '^\[  FAILED  \] [A-Za-z]*\.[A-Za-z]* (' "$log" || true)
per_call_kills=$(figure "s/.*a session's \([0-9]*\) writes, fsyncs and renames, killed.*/\1/p")
disk_calls=$(figure 's/.*the disk full from each of a session.s \([0-9]*\) calls.*/\1/p')
disk_mounts=$(figure 's/.*\] \([0-9]*\) sessions on full small file systems.*/\1/p')
hostile=$(figure 's/.*\] \([0-9]*\) hostile files and inputs.*/\1/p')
hangups=$(grep -c '^\[ hang-up  \]' "$log" || true)
# Only the kills that found the door still running count, not the runs.
random_kills=$(figure 's/.*\] \([0-9]*\) of [0-9]* random kills landed while the door ran.*/\1/p')
random_runs=$(figure 's/.*\] [0-9]* of \([0-9]*\) random kills landed while the door ran.*/\1/p')
# The power-loss proofs: their crash points and the distinct states judged.
crash_points=$(sed -n 's/^\[ power loss \].* \([0-9]*\) crash points.*/\1/p' "$log" | awk '{s += $1} END {print s + 0}')
crash_states=$(sed -n 's/^\[ power loss \].* \([0-9]*\) crash states.*/\1/p' "$log" | awk '{s += $1} END {print s + 0}')

printf '%-44s %s\n' "proof tests passed / failed" "$passed / $failed"
printf '%-44s %s\n' "random kills of the store and posting" "${random_kills:-0} landed of ${random_runs:-0}"
printf '%-44s %s\n' "kills at each write, fsync and rename" "${per_call_kills:-0}"
printf '%-44s %s\n' "kills in all" "$((${random_kills:-0} + ${per_call_kills:-0}))"
printf '%-44s %s\n' "power-loss crash states (crash points)" "$crash_states ($crash_points)"
printf '%-44s %s\n' "full-disk cases (call table / small mounts)" "${disk_calls:-0} / ${disk_mounts:-skipped}"
printf '%-44s %s\n' "hostile files and inputs" "${hostile:-0}"
printf '%-44s %s\n' "hang-ups" "$hangups"
printf '%-44s %s\n' "time" "${elapsed} s"
if [ "$status" -ne 0 ]; then
  echo "the proofs failed (exit $status):" >&2
  grep -E '^\[  FAILED  \] [A-Za-z]+\.[A-Za-z]+ \(' "$log" >&2 || true
fi

if [ "$fuzz_seconds" -gt 0 ]; then
  echo "=== every fuzz target for $fuzz_seconds s"
  scripts/fuzz.sh "$fuzz_seconds" || status=1
fi
exit "$status"
