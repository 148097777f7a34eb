#!/usr/bin/env bash
# prodcons, run headless under valgrind's memcheck through a key script that types, stops
# and resumes the output and ends the program: any error memcheck reports fails the test.
# Interrupts, task switches and the interrupt entry's redirect all happen meanwhile.
# Skipped (77) where valgrind is not installed.
# Usage: valgrind_demo_test.sh PRODCONS
set -u
exe=$1
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
keys='abc<C-s>0123456789<wait 300ms><C-q><wait 300ms><Esc>'
here=$(cd "$(dirname "$0")" && pwd)
valgrind --tool=memcheck --fair-sched=yes --error-exitcode=99 --log-file="$work/log" \
  --suppressions="$here/valgrind.supp" \
  "$exe" --display none --keys "$keys" --key-interval 40 --timeout 60 >"$work/out" 2>&1
code=$?
if [[ $code -ne 0 ]]; then
  echo "FAIL: exit code $code (99: memcheck found errors)"
  grep -v "^==[0-9]*== *$" "$work/log" | grep -A14 -m3 -E "Invalid|uninitialised|Conditional|Mismatched|unaddressable|definitely lost"
  tail -5 "$work/out"
  exit 1
fi
grep -q "ERROR SUMMARY: 0 errors" "$work/log" || { echo "FAIL: memcheck summary:"; grep "ERROR SUMMARY" "$work/log"; exit 1; }
echo "memcheck: no errors"
