#!/usr/bin/env bash
# Build one program of the toolkit and run it: bash scripts/demo.sh PROGRAM [OPTIONS...]
# PROGRAM is one of quillterm printdemo popdemo queuedemo keydemo prodcons windemo rscdemo;
# the options are the virtual PC's (PROGRAM --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $# -lt 1 ]]; then
  echo "usage: bash scripts/demo.sh PROGRAM [OPTIONS...]" >&2
  exit 2
fi
program=$1
shift
bash scripts/install-deps.sh >&2
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$build" -j"$(nproc)" --target "$program" >&2; then
  echo "demo.sh: could not build '$program'" >&2
  exit 1
fi
exec "$build/demos/$program/$program" "$@"
