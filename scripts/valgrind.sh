#!/usr/bin/env bash
# Memory check: the demo and the test binaries of a native build (default
# build/native) under valgrind memcheck, side by side. Fails on any memory
# error, definite leak or test failure.
#
# The tests replace nothrow array new to make allocations fail; valgrind is
# told to leave such replacements in the executable alone (it still tracks
# the memory, which they take from the ordinary array new). The fault sweep
# fails only every 8th driver call of the road here (QUORVANE_SWEEP_STRIDE);
# it fails every call in the normal and the sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/native}
logs=$dir/valgrind
rm -rf "$logs"
mkdir -p "$logs"
memcheck=(valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite
  --soname-synonyms=somalloc=nouserintercepts)

names=()
pids=()
start() {  # name, command...
  local name=$1
  shift
  names+=("$name")
  ( begin=$(date +%s)
    "${memcheck[@]}" "$@" >"$logs/$name.log" 2>&1
    echo "$(( $(date +%s) - begin ))" >"$logs/$name.seconds" ) &
  pids+=("$!")
}

start demo "$dir/quorvane_demo"
start tests "$dir/quorvane_tests" --gtest_brief=1
start shared_tests "$dir/quorvane_shared_tests" --gtest_brief=1
start interposing_host_tests "$dir/quorvane_interposing_host_tests" --gtest_brief=1
QUORVANE_SWEEP_STRIDE=8 start sweep "$dir/quorvane_sweep" --gtest_brief=1

failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    echo "valgrind $name: clean ($(cat "$logs/$name.seconds") s)"
  else
    echo "VALGRIND FAILED: $name (log $logs/$name.log)" >&2
    grep -E '==[0-9]+==|FAILED|Failure' "$logs/$name.log" | head -30 >&2 || true
    failed=1
  fi
done
exit $failed
