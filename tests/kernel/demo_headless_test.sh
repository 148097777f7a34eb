#!/usr/bin/env bash
# The kernel's three demos run headless from key scripts; their screens and output are
# compared with the expected ones in expected/ (for windemo, whose counts depend on timing,
# the frames and texts exactly and the counts by their order).
# Usage: demo_headless_test.sh prodcons|windemo|rscdemo EXECUTABLE
set -u
demo=$1
exe=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
fail() {
  echo "FAIL: $*"
  exit 1
}
same() {  # expected actual
  diff -u "$1" "$2" || fail "$2 differs from $1"
}
ends_ok() {  # OPTIONS...: the demo runs headless with them and ends with exit code 0
  "$exe" --display none "$@" --timeout 30
  local code=$?
  [[ $code -eq 0 ]] || fail "exit code $code with $*"
}

case $demo in
prodcons)
  # Three keys echo; after Ctrl-S the buffer takes 36 keys and the consumer holds one more,
  # so the 38th key is the first to overflow. Ctrl-Q lets it all out, Esc ends.
  keys='abc<C-s>0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!?<wait 500ms><dump><C-q><wait 500ms><Esc>'
  ends_ok --keys "$keys" --key-interval 40 --screen-dump "$work/screen"
  same "$here/expected/prodcons_overflow.txt" "$work/screen.1"
  same "$here/expected/prodcons_end.txt" "$work/screen"
  # A carriage return shows as a corner in the buffer and clears the echo line unechoed;
  # 47 more keys fill the line to 49 characters, so the 50th starts a fresh line, and the
  # 53 keys in all take both markers once round the ring.
  line=$(printf 'efghijklmnopqrstuvwxyz%.0s' 1 2 3)
  keys="ab<Enter>cd<wait 300ms><dump>${line:0:47}Z<wait 500ms><dump><Esc>"
  ends_ok --keys "$keys" --key-interval 40 --screen-dump "$work/lines"
  same "$here/expected/prodcons_return.txt" "$work/lines.1"
  same "$here/expected/prodcons_wrap.txt" "$work/lines.2"
  # Escape as the first key after Ctrl-S reaches the consumer, which ends the program
  # although the output is stopped.
  ends_ok --keys 'ab<C-s><Esc>'
  ;;
windemo)
  ends_ok --keys '<wait 3s>x' --screen-dump "$work/screen"
  /usr/bin/python3 "$here/windemo_screen_check.py" "$here/expected/windemo_frame.txt" "$work/screen" ||
    fail "windemo screen"
  ;;
rscdemo)
  ends_ok --transcript "$work/out.txt"
  same "$here/expected/rscdemo_transcript.txt" "$work/out.txt"
  ;;
*) fail "unknown demo $demo" ;;
esac
echo PASS
