#!/usr/bin/env bash
# scripts/demo.sh as a user runs it: a bad name lists the programs, --help is its own, the
# build is quiet, and relative paths in the options are the caller's.
# Usage: demo_script_test.sh REPOSITORY BUILD_DIR
set -u
repo=$1
export BUILD_DIR=$2
demo="$repo/scripts/demo.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
fail() { echo "FAIL: $*"; exit 1; }

bash "$demo" nosuch >"$work/out" 2>"$work/err"
[[ $? == 2 ]] || fail "an unknown program did not end with exit code 2"
grep -qF "there is no program 'nosuch'" "$work/err" || fail "no word on the unknown program: $(cat "$work/err")"
grep -qF "quillterm printdemo popdemo queuedemo keydemo prodcons windemo rscdemo" "$work/err" ||
  fail "the programs are not listed: $(cat "$work/err")"
grep -qi "make\|cmake" "$work/err" && fail "the build ran for an unknown program: $(cat "$work/err")"

bash "$demo" --help >"$work/out" 2>&1 || fail "--help failed"
grep -qF "usage: bash scripts/demo.sh PROGRAM" "$work/out" || fail "--help is not demo.sh's own: $(cat "$work/out")"

cd "$work"
bash "$demo" rscdemo --display none --screen-dump screen.txt --timeout 60 >"$work/out" 2>&1 ||
  fail "rscdemo failed: $(cat "$work/out")"
[[ -s "$work/screen.txt" ]] || fail "the relative --screen-dump did not land in the caller's directory"
[[ -e "$repo/screen.txt" ]] && fail "the relative --screen-dump landed in the checkout"
grep -q "Built target\|Scanning\|Consolidate" "$work/out" && fail "the build was not quiet: $(head -5 "$work/out")"
echo PASS
