#!/usr/bin/env bash
# Checks the pipe wake-up model with spin: with the mend no error at all, without it the
# lost wake-up found. Exits 77 (skipped) when spin or a C compiler is missing.
set -u
model=$(cd "$(dirname "$0")" && pwd)/pipe_wakeup.pml
command -v spin >/dev/null || { echo "SKIP: no spin"; exit 77; }
command -v gcc >/dev/null || { echo "SKIP: no gcc"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too

# Prints the number of errors pan reports for the model built with the given flags.
errors_of() {
  local dir="$work/$1"; shift
  mkdir -p "$dir" && cd "$dir" || exit 1
  spin "$@" -a "$model" >spin.log 2>&1 || { cat spin.log; echo "FAIL: spin could not read the model" >&2; exit 1; }
  gcc -O2 -o pan pan.c 2>gcc.log || { cat gcc.log; echo "FAIL: pan did not compile" >&2; exit 1; }
  ./pan -a >pan.log 2>&1
  cat pan.log >&2
  sed -n 's/.*errors: \([0-9]*\).*/\1/p' pan.log | head -1
}

mended=$(errors_of mended -DMEND)
unmended=$(errors_of unmended)
echo "with the mend: $mended errors; without: $unmended errors"
[[ "$mended" == 0 ]] || { echo "FAIL: the mended protocol loses a wake-up"; exit 1; }
[[ -n "$unmended" && "$unmended" != 0 ]] || { echo "FAIL: the model no longer shows the lost wake-up it was built for"; exit 1; }
echo "PASS"
