#!/usr/bin/env bash
# Build every program as a DOS executable (and the DOS test programs) in build-dos/.
#   bash scripts/build-dos.sh [BUILD_DIR]
# Executables land in BUILD_DIR/demos/NAME/NAME.EXE (8.3 names, see docs/realpc.md) and
# BUILD_DIR/tests/KERNTEST.EXE. Installs what is missing first (scripts/install-deps.sh).
# CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: the machine's cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-dos}
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/realpc-toolchain.cmake" >/dev/null
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
