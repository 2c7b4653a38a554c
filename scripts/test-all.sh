#!/usr/bin/env bash
# All tests: native build with warnings as errors, its binaries under
# valgrind memcheck, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, a cross build for 64-bit Arm with the tests
# under qemu, the ABI checks of both libraries, and a bounded fuzzing run
# of every fuzz target from its committed corpus (FUZZ_SECONDS, default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

run() {  # name, extra cmake arguments...
  local dir=build/$1
  shift
  echo "=== $dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run native
bash scripts/abi-check.sh build/native/libquorvane_lib_dll64.so
echo "=== valgrind"
bash scripts/valgrind.sh build/native
run sanitize -DQUORVANE_SANITIZE=ON -DQUORVANE_BENCH=OFF
run aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DQUORVANE_BENCH=OFF
bash scripts/abi-check.sh build/aarch64/libquorvane_lib_dll64.so
FUZZ_SECONDS=${FUZZ_SECONDS:-60} bash scripts/fuzz.sh
echo "all tests passed in ${SECONDS} s"
