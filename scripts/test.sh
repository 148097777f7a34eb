#!/usr/bin/env bash
# Build everything and run the whole test suite: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"
# The DOS executables that the DOSBox tests run.
if [[ -f scripts/build-dos.sh ]]; then bash scripts/build-dos.sh; fi
# --no-tests=error: a run that finds no test fails.
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --no-tests=error
