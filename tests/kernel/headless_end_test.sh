#!/usr/bin/env bash
# A headless run that keeps neither a dump nor a transcript still says how it ended: the
# last lines of its screen follow on standard error, for a failure that ends with exit code
# 0 too (prodcons with too small a heap prints "Error in initialization!" and ends with 0;
# a heap just large enough for the kernel's own stacks and too small for the program's
# tasks: the smallest of a series of sizes that gets past the kernel's start; the sizes of
# stacks on the host differ from build to build, a sanitizer's larger).
# Usage: headless_end_test.sh PRODCONS
set -u
prodcons=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
for heap in $(seq 16384 4096 131072); do
  timeout 20 "$prodcons" --display none --heap "$heap" --timeout 10 </dev/null >/dev/null 2>"$err"
  code=$?
  grep -q "HALT!" "$err" && continue  # the kernel's own start failed: a larger heap
  if [[ $code != 0 ]]; then
    echo "FAIL: heap $heap: exit code $code, expected 0"; cat "$err"; exit 1
  fi
  if ! grep -q "Error in initialization!" "$err"; then
    echo "FAIL: heap $heap: the screen's message did not reach standard error:"; cat "$err"; exit 1
  fi
  echo "1 passed, 0 failed (heap $heap)"
  exit 0
done
echo "FAIL: no heap up to 128 KiB got past the kernel's start"; cat "$err"; exit 1
