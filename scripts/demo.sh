#!/usr/bin/env bash
# Build one program quietly and run it in the caller's directory:
#   bash scripts/demo.sh PROGRAM [OPTIONS...]
# The options are the virtual PC's (PROGRAM --help lists them); relative paths in them
# (--printer file:page.prn, --screen-dump, --transcript, --keys-file) are the caller's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
programs=(quillterm printdemo popdemo queuedemo keydemo prodcons windemo rscdemo)

usage() {
  echo "usage: bash scripts/demo.sh PROGRAM [OPTIONS...]"
  echo "PROGRAM is one of: ${programs[*]}"
  echo "'bash scripts/demo.sh PROGRAM --help' lists the options."
}

if [[ $# -lt 1 ]]; then
  usage >&2
  exit 2
fi
case $1 in
  -h | --help) usage; exit 0 ;;
esac
program=$1
shift
if [[ " ${programs[*]} " != *" $program "* ]]; then
  echo "demo.sh: there is no program '$program'" >&2
  usage >&2
  exit 2
fi

build=${BUILD_DIR:-build}
[[ $build == /* ]] || build="$root/$build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A build folder configured already keeps its own settings (a Debug or sanitizer build).
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
[[ -f $build/CMakeCache.txt ]] && configure=()
# The build speaks only when it fails.
if ! { bash "$root/scripts/install-deps.sh" &&
       cmake -S "$root" -B "$build" "${configure[@]}" &&
       cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "$program"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo.sh: could not build '$program' (the build's output is above)" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec "$build/demos/$program/$program" "$@"
