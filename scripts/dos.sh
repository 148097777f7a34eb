#!/usr/bin/env bash
# Build one program as a DOS executable and run it in DOSBox (or DOSBox-X):
#   bash scripts/dos.sh PROGRAM [OPTIONS...] [-- DOS ARGUMENTS...]
# PROGRAM is one of prodcons windemo rscdemo queuedemo keydemo popdemo printdemo quillterm
# (or the path of a .EXE or .COM); the options are the hosted programs' wherever the
# emulator allows them (--help lists them and what each emulator cannot do), and
# --emulator dosbox|dosbox-x. A DOSBox window where there is an X display, --display none
# for a headless run (DOSBox-X's only one). The exit status is the DOS program's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -lt 1 ]]; then
  echo "usage: bash scripts/dos.sh PROGRAM [OPTIONS...] [-- DOS ARGUMENTS...]  (--help for more)" >&2
  exit 2
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Quiet while the builds go well: their output appears only when one fails.
quietly() {  # WHAT COMMAND...
  local what=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "dos.sh: $what failed (its output is above)" >&2
    exit 1
  fi
}
quietly "installing what is missing" bash "$root/scripts/install-deps.sh"
build=${BUILD_DIR:-$root/build}
# The DOS build tree: build-dos/ unless DOS_BUILD_DIR names another.
dos_build=${DOS_BUILD_DIR:-$root/build-dos}
if [[ ! -f $build/CMakeCache.txt ]]; then
  quietly "configuring the build" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
quietly "building the runner" cmake --build "$build" -j"$(nproc)" --target dosrun
# The DOS build comes first unless only the help is asked for or a file is named.
if [[ $1 != -* && $1 != */* && -f $root/scripts/build-dos.sh ]]; then
  quietly "building the DOS executables" bash "$root/scripts/build-dos.sh" "$dos_build"
fi
"$build/dosrun/dosrun" --dos-build "$dos_build" "$@"
