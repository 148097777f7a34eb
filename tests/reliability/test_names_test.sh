#!/usr/bin/env bash
# Every test's name is the same from build to build: no printed parameter in it, whose
# bytes (pointers, padding) would differ each time and break filters and histories.
# Usage: test_names_test.sh BUILD_DIR
set -u
names=$(ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[[ -n $names ]] || { echo "FAIL: no tests listed"; exit 1; }
unstable=$(grep -E 'GetParam\(\)|[0-9]+-byte object|0x[0-9a-fA-F]{8,}' <<<"$names")
if [[ -n $unstable ]]; then
  echo "FAIL: test names that change between builds:"
  echo "$unstable"
  exit 1
fi
echo PASS
