#!/usr/bin/env bash
# Bad input at start-up: every case gets a clear message naming what is wrong and the
# documented exit code, never a crash (a signal's exit code, or no message).
# Usage: bad_input_test.sh PROGRAM [POPDEMO]
set -u
prog=$1
popdemo=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
failures=0
tried=0

# check EXPECTED-EXIT-CODE TEXT-OF-THE-MESSAGE ARGUMENTS...; the message is looked for on
# standard error and in the transcript (standard output of a headless run).
check() {
  local expected=$1 text=$2
  shift 2
  tried=$((tried + 1))
  local record=(--transcript "$work/t")
  [[ " $* " == *" --transcript "* ]] && record=()
  rm -f "$work/t"
  timeout 20 "$prog" --display none --timeout 10 "${record[@]}" "$@" </dev/null >"$work/out" 2>"$work/err"
  local code=$?
  local said
  said="$(cat "$work/err" "$work/t" 2>/dev/null)"
  if [[ $code != "$expected" ]]; then
    echo "FAIL: $* -> exit code $code, expected $expected: $said"
    failures=$((failures + 1))
  elif ! grep -qF -- "$text" <<<"$said"; then
    echo "FAIL: $* -> no message holding '$text': $said"
    failures=$((failures + 1))
  fi
}

check 2 "--bogus" --bogus
check 2 "unknown key <Bogus>" --keys "<Bogus>"
check 2 "1:4" --keys "abc<"
check 2 "2:3" --keys $'ok\nab<F99>'
check 2 "a wait is a whole number" --keys "<wait 3xs>"
check 2 "unknown key <S->" --keys "<S->"
check 2 "is not held" --keys "<release Ins>"
check 2 "cannot read /nonexistent" --keys-file /nonexistent/keys
check 2 "--heap" --heap abc
check 2 "--heap" --heap 100
check 2 "--dos-version 1.0" --dos-version 1.0
check 2 "--dos-version 6.x" --dos-version 6.x
check 2 "--key-interval" --key-interval -5
check 2 "--display" --display bogus
check 2 "--timeout" --timeout abc
check 2 "cannot create /nonexistent" --screen-dump /nonexistent/dir/dump
check 2 "cannot create the transcript" --transcript /nonexistent/dir/t
check 2 "cannot open /dev/oxbow-no-such-tty" --serial1 /dev/oxbow-no-such-tty
check 2 "unknown serial backend" --serial2 bogus
check 2 "port of 1..65535" --serial1 tcp:localhost:99999
check 2 "cannot open the printer file" --printer file:/nonexistent/dir/printer
check 2 "expected none, file:PATH or cmd:COMMAND" --printer bogus
# Options that parse but leave the kernel no room: its own message and exit code 1.
check 1 "Not enough memory for scheduler-stack! - HALT!" --heap 4096

# An empty script is valid.
tried=$((tried + 1))
OXBOW_ENDING=normal timeout 20 "$prog" --display none --keys "" >/dev/null 2>&1 || {
  echo "FAIL: an empty key script was refused"
  failures=$((failures + 1))
}

# A command interpreter that does not exist: the DOS task's execution fails at once, a
# device message says why, and the program goes on (no crash).
if [[ -n $popdemo ]]; then
  tried=$((tried + 1))
  COMSPEC=/nonexistent/shell timeout 30 "$popdemo" --display none --timeout 10 --keys '<wait 500ms><F10><wait 1s>' \
    --transcript "$work/pop" </dev/null >/dev/null 2>"$work/poperr"
  code=$?
  if [[ $code != 0 && $code != 124 ]] || grep -qi "crash\|run-time error" "$work/poperr" "$work/pop" ||
     ! grep -qF "DOS: cannot run '/nonexistent/shell': file not found" "$work/poperr"; then
    echo "FAIL: COMSPEC naming nothing: exit code $code: $(cat "$work/poperr")"
    failures=$((failures + 1))
  fi
fi

echo "$tried inputs tried, $failures failed"
exit $((failures > 0))
