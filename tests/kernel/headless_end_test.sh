#!/usr/bin/env bash
# A headless run that keeps neither a dump nor a transcript still says how it ended: the
# last lines of its screen follow on standard error, for a failure that ends with exit code
# 0 too (prodcons with too small a heap prints "Error in initialization!" and ends with 0;
# 24576 bytes are too few for its tasks in every build, and enough to reach that message).
# Usage: headless_end_test.sh PRODCONS
set -u
prodcons=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
timeout 20 "$prodcons" --display none --heap 24576 --timeout 10 </dev/null >/dev/null 2>"$err"
code=$?
if [[ $code != 0 ]]; then
  echo "FAIL: exit code $code, expected 0"; cat "$err"; exit 1
fi
if ! grep -q "Error in initialization!" "$err"; then
  echo "FAIL: the screen's message did not reach standard error:"; cat "$err"; exit 1
fi
echo "1 passed, 0 failed"
