#!/usr/bin/env bash
# Every way a program ends: its exit code, the exit chain run once with the timer rate and
# vector 08h restored (headless, from the program's transcript), and the terminal's modes
# as they were (in tmux, `stty -a` before and after in the same pane).
# Usage: endings_test.sh PROGRAM
set -u
prog=$1
export LC_ALL=C.UTF-8
work=$(mktemp -d)
socket="oxbow-endings-$$"
tmx() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ending, signal sent from outside (or -), expected exit code
cases=(
  "normal - 0"
  "halt - 3"
  "error203 - 203"
  "fault - 216"
  "wait INT 255"
  "wait TERM 255"
)

await_file() {
  local i
  for ((i = 0; i < 200; i++)); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

for c in "${cases[@]}"; do
  read -r ending signal expected <<<"$c"
  out="$work/$ending-$signal.out"
  rm -f "$work/ready"
  OXBOW_ENDING=$ending OXBOW_READY_FILE="$work/ready" "$prog" --display none --timeout 20 --transcript "$out.t" >"$out" 2>"$out.err" &
  pid=$!
  if [[ $signal != - ]]; then
    for ((i = 0; i < 200; i++)); do [[ -e "$work/ready" ]] && break; sleep 0.05; done
    [[ -e "$work/ready" ]] || fail "$ending: never ready"
    kill -s "$signal" "$pid"
  fi
  wait "$pid"
  code=$?
  [[ $code == "$expected" ]] || fail "$ending $signal: exit code $code, expected $expected ($(cat "$out.err"))"
  runs=$(grep -c "exit chain ran" "$out.t")
  [[ $runs == 1 ]] || fail "$ending $signal: the exit chain ran $runs times"
  grep -q "exit chain ran 1: timer standard, vector 08h restored, code $expected" "$out.t" ||
    fail "$ending $signal: $(grep "exit chain" "$out.t")"
done

if ! command -v tmux >/dev/null; then
  echo "no tmux: terminal modes not checked"
else
  # One pane runs every ending in turn, recording the modes around each.
  cat >"$work/run.sh" <<SCRIPT
for c in normal halt error203 fault wait:INT wait:TERM; do
  e=\${c%%:*}
  stty -a >"$work/\$c.before"
  OXBOW_ENDING=\$e "$prog" --display terminal --timeout 20 &
  echo \$! >"$work/pid"
  wait \$!
  echo "\$c exit=\$?" >>"$work/codes"
  stty -a >"$work/\$c.after"
done
echo all-done >>"$work/codes"
exec sleep 60
SCRIPT
  if tmx new-session -d -s t -x 100 -y 30 "bash $work/run.sh"; then
    for sig in INT TERM; do
      for ((i = 0; i < 400; i++)); do
        tmx capture-pane -p -t t 2>/dev/null | grep -q "^ready" && break
        sleep 0.05
      done
      kill -s "$sig" "$(cat "$work/pid")"
      for ((i = 0; i < 200; i++)); do grep -q "wait:$sig exit" "$work/codes" 2>/dev/null && break; sleep 0.05; done
    done
    await_file "$work/codes" all-done || fail "the terminal run did not finish: $(cat "$work/codes" 2>/dev/null)"
    for c in normal halt error203 fault wait:INT wait:TERM; do
      diff "$work/$c.before" "$work/$c.after" >/dev/null || fail "$c left the terminal changed: $(diff "$work/$c.before" "$work/$c.after")"
    done
    grep -q "fault exit=216" "$work/codes" || fail "in the terminal: $(cat "$work/codes")"
  else
    echo "tmux cannot start a session: terminal modes not checked"
  fi
fi

[[ -f "$work/codes" ]] && echo "terminal run: $(tr "\n" " " <"$work/codes")"
[[ $failures == 0 ]] && echo PASS
exit $((failures > 0))
