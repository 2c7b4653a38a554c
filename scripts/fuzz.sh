#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each, all at once, for a bounded
# time from its committed seed corpus. Fails on any finding: a crash, a
# violated check, a leak, a timeout or running out of memory.
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_TARGETS   targets to run (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"serial_number_fuzz export_sequence_fuzz loaders_fuzz"}
dir=build/fuzz

echo "=== $dir"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_FUZZ=ON \
  -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target quorvane_fuzz

pids=()
for target in $targets; do
  work=$dir/run/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  # New inputs go to the scratch corpus; the committed seeds are only read.
  "$dir/fuzz/$target" "$work/corpus" "fuzz/corpus/$target" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" >"$work/log" 2>&1 &
  pids+=("$!")
done

failed=0
set -- $targets
for pid in "${pids[@]}"; do
  target=$1
  shift
  work=$dir/run/$target
  status=0
  wait "$pid" || status=$?
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$work/log")
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
    echo "FUZZ FINDING in $target (exit $status), artifacts in $work/artifacts:" >&2
    grep -E 'violation|ERROR|SUMMARY|==[0-9]+==' "$work/log" | head -20 >&2 || true
    failed=1
  else
    echo "$target: ${runs:-?} inputs in ${seconds} s, no finding"
  fi
done
exit $failed
