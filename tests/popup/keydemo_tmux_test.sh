#!/usr/bin/env bash
# keydemo in a real terminal (tmux, no kitty protocol): the keys a user types there reach
# the keyboard ring with the shift states of the PC: F10, right Ctrl (Ctrl-] r), left Ctrl,
# Insert held (Ctrl-] i), and the Sys-Dump hotkey (Ctrl-] s, then Ctrl-] e for Shift+Esc).
set -u
keydemo=$1
source "$(dirname "$0")/../support/tmux_pane.sh"

# Polls the pane until the pattern (a Perl regular expression) shows.
wait_for() {
  for _ in $(seq 200); do
    tmx capture-pane -t t -p | grep -qP -- "$1" && return 0
    sleep 0.05
  done
  fail "the pane never showed '$1'"
}

tmux_start 100 30 "exec sleep 120"
tmx set-option -t t remain-on-exit on
# The exit status goes to a file: the pane dies before tmux has reaped the process.
tmx respawn-pane -k -t t "'$keydemo' --timeout 60; echo \$? >'$work/status'"
wait_for '^ESC to end\.\.\.'
tmx send-keys -t t F10
wait_for '^LongInt = 17408  LongHex = 00004400'
tmx send-keys -t t C-] r a
wait_for 'Scan=30 Shift-state=1028$'
tmx send-keys -t t C-a
wait_for 'Scan=30 Shift-state=260$'
tmx send-keys -t t C-] i x C-] i
wait_for '^Char=x Scan=45 Shift-state=32896$'
tmx send-keys -t t C-] s
tmx send-keys -t t C-] e
wait_for '^No\.  Status      Priority   Slice  Stack free  CPU     Excl\.'
tmx send-keys -t t C-] s
tmx send-keys -t t Escape  # a plain Esc now ends the program
for _ in $(seq 200); do
  [[ -s $work/status ]] && break
  sleep 0.05
done
[[ -s $work/status ]] || fail "Esc did not end keydemo"
status=$(<"$work/status")
[[ $status == 0 ]] || fail "exit status $status"
exit 0
