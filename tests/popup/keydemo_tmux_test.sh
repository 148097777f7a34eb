#!/usr/bin/env bash
# keydemo in a real terminal (tmux, no kitty protocol): the keys a user types there reach
# the keyboard ring with the shift states of the PC: F10, right Ctrl (Ctrl-] r), left Ctrl,
# Insert held (Ctrl-] i), and the Sys-Dump hotkey (Ctrl-] s, then Ctrl-] e for Shift+Esc).
set -u
command -v tmux >/dev/null || exit 77
keydemo=$1
session=keydemo
# A server of its own, so that tests running beside it cannot disturb its session.
socket=oxbow-keydemo-$$
tmux() { command tmux -L "$socket" -f /dev/null "$@"; }
work=$(mktemp -d)
trap 'tmux kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; tmux capture-pane -t "$session" -p; exit 1; }

# Polls the pane until the pattern shows (10 s at most).
wait_for() {
  for _ in $(seq 200); do
    tmux capture-pane -t "$session" -p | grep -qP -- "$1" && return 0
    sleep 0.05
  done
  fail "the pane never showed '$1'"
}

tmux new-session -d -s "$session" -x 100 -y 30
tmux set-option -t "$session" remain-on-exit on
# The exit status goes to a file: the pane dies before tmux has reaped the process.
tmux respawn-pane -k -t "$session" "'$keydemo' --timeout 60; echo \$? >'$work/status'"
wait_for '^ESC to end\.\.\.'
tmux send-keys -t "$session" F10
wait_for '^LongInt = 17408  LongHex = 00004400'
tmux send-keys -t "$session" C-] r a
wait_for 'Scan=30 Shift-state=1028$'
tmux send-keys -t "$session" C-a
wait_for 'Scan=30 Shift-state=260$'
tmux send-keys -t "$session" C-] i x C-] i
wait_for '^Char=x Scan=45 Shift-state=32896$'
tmux send-keys -t "$session" C-] s
tmux send-keys -t "$session" C-] e
wait_for '^No\.  Status      Priority   Slice  Stack free  CPU     Excl\.'
tmux send-keys -t "$session" C-] s
tmux send-keys -t "$session" Escape  # a plain Esc now ends the program
for _ in $(seq 200); do
  [[ -s $work/status ]] && break
  sleep 0.05
done
[[ -s $work/status ]] || fail "Esc did not end keydemo"
status=$(<"$work/status")
[[ $status == 0 ]] || fail "exit status $status"
exit 0
