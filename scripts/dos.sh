#!/usr/bin/env bash
# Build one program as a DOS executable and run it in DOSBox (or DOSBox-X):
#   bash scripts/dos.sh PROGRAM [OPTIONS...] [-- DOS ARGUMENTS...]
# PROGRAM is one of prodcons windemo rscdemo queuedemo keydemo popdemo printdemo quillterm
# (or the path of a .EXE or .COM); the options are the hosted programs' wherever the
# emulator allows them (--help lists them and what each emulator cannot do), and
# --emulator dosbox|dosbox-x. A DOSBox window where there is an X display; else, on a
# terminal, the program's screen drawn in this terminal (--display terminal); --display
# none for a headless run. The exit status is the DOS program's.
# CMAKE_BUILD_PARALLEL_LEVEL sets the builds' jobs (default: the machine's cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: bash scripts/dos.sh PROGRAM [OPTIONS...] [-- DOS ARGUMENTS...]  (--help for more)"
if [[ $# -lt 1 ]]; then
  echo "$usage" >&2
  exit 2
fi
# An unknown program is said before anything is built: the names are the runner's own table.
mapfile -t programs < <(grep -oE '^ *\{"[a-z]+", "[A-Z]+\.EXE"' "$root/dosrun/programs.cpp" | grep -oE '[a-z]+')
if [[ $1 != -* && $1 != */* && $1 != *.* && " ${programs[*]} " != *" $1 "* ]]; then
  echo "dos.sh: unknown program '$1': use one of ${programs[*]}, or a path" >&2
  echo "$usage" >&2
  exit 2
fi
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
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
quietly "building the runner" cmake --build "$build" --parallel "$jobs" --target dosrun
runner=$build/dosrun/dosrun
# The options are checked before the DOS build: a bad value costs no build.
case " $* " in
  *" --help "* | *" -h "*) ;;
  *) "$runner" --dos-build "$dos_build" --check-options "$@" || exit $? ;;
esac
# The DOS build comes first unless only the help is asked for or a file is named.
if [[ $1 != -* && $1 != */* && $1 != *.* && -f $root/scripts/build-dos.sh ]]; then
  CMAKE_BUILD_PARALLEL_LEVEL=$jobs quietly "building the DOS executables" bash "$root/scripts/build-dos.sh" "$dos_build"
fi
rm -f "$log"
trap - EXIT
# The runner takes this process's place, so that a signal to dos.sh reaches it, and it
# ends everything it started.
exec "$runner" --dos-build "$dos_build" "$@"
