#!/usr/bin/env bash
# Job control in the terminal: the program runs in the foreground of an interactive shell
# in tmux. SIGTSTP stops it with the terminal as it was found (the alternate screen left,
# the modes the shell had); `fg` takes the terminal again and redraws the whole screen.
# A SIGSTOP the program never saw coming is redrawn after `fg` too. The end after both
# still runs the exit chain and leaves the terminal as it was.
# Usage: suspend_test.sh PROGRAM
set -u
prog=$1
export LC_ALL=C.UTF-8
if ! command -v tmux >/dev/null; then
  echo "no tmux: job control not checked"
  exit 0
fi
work=$(mktemp -d)
# A server of the test's own, its socket in the test's folder (not in a shared tmux folder,
# where a killed run would leave it).
unset TMUX TMUX_TMPDIR
tmx() { tmux -S "$work/tmux.sock" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Poll for a condition (a command) for up to 20 seconds.
await() {
  local i
  for ((i = 0; i < 400; i++)); do "$@" && return 0; sleep 0.05; done
  return 1
}
state() { awk '{print $3}' "/proc/$1/stat" 2>/dev/null; }
stopped() { [[ $(state "$1") == T ]]; }
running() { [[ -n $(state "$1") && $(state "$1") != T ]]; }
screen() { tmx capture-pane -p -t t; }
alternate() { [[ $(tmx display -p -t t '#{alternate_on}') == "$1" ]]; }
shows() { screen | grep -q "$1"; }
redrawn() { alternate 1 && shows "^ready" && ! shows "Stopped"; }
type_line() { tmx send-keys -t t -l "$1" && tmx send-keys -t t Enter; }

tmx new-session -d -s t -x 100 -y 30 "env PS1='$ ' bash --norc --noprofile -i" || {
  echo "tmux cannot start a session: job control not checked"
  exit 0
}
await shows '^\$' || fail "the shell never prompted"
type_line "stty -a >$work/before"
await test -s "$work/before" || fail "the shell did not take its first command"
# Alone on its line: a shell goes on with the rest of a line once its job stops.
type_line "OXBOW_ENDING=wait OXBOW_READY_FILE=$work/ready $prog --display terminal --timeout 60"
await test -e "$work/ready" || fail "the program never got ready"
shell=$(tmx display -p -t t '#{pane_pid}')
pid=$(cat "/proc/$shell/task/$shell/children")
pid=${pid%% *}
await redrawn || fail "the program's screen never showed: $(screen)"

# Ctrl-Z's signal: stopped, and the shell has its terminal back.
kill -TSTP "$pid"
await stopped "$pid" || fail "SIGTSTP did not stop the program (state $(state "$pid"))"
await alternate 0 || fail "stopped, the program left the terminal on its alternate screen"
await shows Stopped || fail "the shell did not report the stop: $(screen)"
type_line "stty -a >$work/during"
await test -s "$work/during" || fail "the shell did not take the command while the program was stopped"
diff "$work/before" "$work/during" >/dev/null || fail "stopped, the terminal's modes differ: $(diff "$work/before" "$work/during")"
type_line "fg"
await running "$pid" || fail "fg did not continue the program"
await redrawn || fail "after fg the screen was not redrawn: $(screen)"

# A stop the program cannot catch: redrawn after fg all the same.
kill -STOP "$pid"
await stopped "$pid" || fail "SIGSTOP did not stop the program"
await shows Stopped || fail "the shell did not report the SIGSTOP: $(screen)"
type_line "fg"
await running "$pid" || fail "fg did not continue the program after SIGSTOP"
await redrawn || fail "after SIGSTOP and fg the screen was not redrawn: $(screen)"

kill -TERM "$pid"
await test ! -e "/proc/$pid" || fail "the program did not end on SIGTERM"
type_line "echo exit=\$? >$work/code; stty -a >$work/after"
await test -s "$work/after" || fail "the shell did not take its last command"
[[ $(cat "$work/code" 2>/dev/null) == exit=255 ]] || fail "ended with $(cat "$work/code" 2>/dev/null), expected exit=255"
diff "$work/before" "$work/after" >/dev/null || fail "the terminal's modes changed: $(diff "$work/before" "$work/after")"

[[ $failures == 0 ]] && echo PASS
exit $((failures > 0))
