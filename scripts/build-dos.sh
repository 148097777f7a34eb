#!/usr/bin/env bash
# Build every program as a DOS executable (and the DOS test program) in build-dos/.
#   bash scripts/build-dos.sh [BUILD_DIR]
# Executables land in BUILD_DIR/demos/NAME/NAME.EXE (8.3 names, see docs) and
# BUILD_DIR/tests/KERNTEST.EXE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-dos}
needed=(g++-multilib binutils cmake make)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/realpc-toolchain.cmake" >/dev/null
cmake --build "$build" -j8
