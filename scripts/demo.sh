#!/usr/bin/env bash
# Builds the library and runs the demo host against simulated cards.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j "$(nproc)" --target quorvane_demo >/dev/null
build/native/quorvane_demo
