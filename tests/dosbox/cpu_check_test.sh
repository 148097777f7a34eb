#!/usr/bin/env bash
# The processor check of every DOS program: on an 8086 and on a 286 the program writes one
# line that it needs a 386 and ends with exit code 1 before any 386 instruction; on a 386 it
# runs. Run in DOSBox-X (the npm package emulators), which emulates those processors.
# Usage: cpu_check_test.sh HALTTEST.EXE
set -u
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
command -v node >/dev/null || skip "node is not installed"
dist=$here/../../.cache/emulators/node_modules/emulators/dist
[[ -f $dist/emulators.js ]] || skip "the npm package emulators is not installed (scripts/install-deps.sh)"
[[ -f $exe ]] || fail "$exe is missing (scripts/build-dos.sh)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for cpu in 8086 286 386; do
  timeout 90 node "$here/cpu_check.js" "$dist" "$exe" "$cpu" >"$work/$cpu.out" 2>&1 || fail "$cpu: $(cat "$work/$cpu.out")"
  cat "$work/$cpu.out"
  if [[ $cpu == 386 ]]; then
    expected=$'exit chain ran with exit code 3\nexit code 3'
  else
    expected=$'This program needs a 386 or later.\nexit code 1'
  fi
  [[ $(cat "$work/$cpu.out") == "$expected" ]] || fail "$cpu: expected \"$expected\""
done
echo "processor check: 8086 and 286 refused, 386 runs"
