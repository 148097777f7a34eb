#!/usr/bin/env bash
# Built with -DOXBOW_SANITIZE=thread: keydemo typed at full speed, so the key player's
# thread looks at the BIOS keyboard buffer while the CPU thread moves its head and tail,
# and the keyboard controller's, the printer's and the front-end's threads run beside
# them. The thread sanitizer must find nothing.
# Usage: thread_sanitizer_test.sh KEYDEMO
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
keys=$(printf 'abcdefghij%.0s' {1..30})"<wait 1s><Esc><Esc><Esc>"
"$1" --display none --key-interval 1 --keys "$keys" --timeout 30 >"$work/out" 2>"$work/err"
code=$?
if grep -q "ThreadSanitizer" "$work/err"; then
  echo "FAIL: the thread sanitizer reports (exit code $code):"
  cat "$work/err"
  exit 1
fi
[[ $code == 0 ]] || { echo "FAIL: exit code $code: $(cat "$work/err")"; exit 1; }
echo PASS
