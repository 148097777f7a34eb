#!/usr/bin/env bash
# The terminal front-end as a user meets it, in a real terminal (tmux): terminals it cannot
# draw in, a terminal smaller than the PC's screen, the help of Ctrl-].
# Usage: terminal_tmux_test.sh HELLO PRODCONS PRINTDEMO
set -u
hello=$1
prodcons=$2
printdemo=$3
source "$(dirname "$0")/../../support/tmux_pane.sh"

# Run the command in a fresh COLUMNS x ROWS pane, with its exit code shown after it.
run() {
  local columns=$1 rows=$2
  shift 2
  printf '%s\necho "exit=$?"\nexec sleep 60\n' "$*" >"$work/run.sh"
  tmux_start "$columns" "$rows" "bash $work/run.sh"
}

# A terminal that cannot place its cursor, or one the terminal database does not know, is
# refused at once with the way to run anyway.
for term in dumb oxbow-no-such-terminal; do
  run 80 25 "TERM=$term '$hello' --display terminal --timeout 30"
  await "exit=2"
  await "(TERM=$term)"
  await "run with --display none"
done

# 80x24, a common default: said at start, and the PC's bottom row (prodcons's help line)
# is reachable with Ctrl-] v; after a resize to a large terminal the notice goes.
run 80 24 "'$prodcons' --display terminal --timeout 30"
await "the terminal is 80x24, the PC's screen 80x25"
await "P R O C E S S"
tmx send-keys -t t C-] v
await_gone "P R O C E S S"
await "ESC: Exit program"
# At 60 columns the notice takes its shorter form, whole, with the key that helps.
tmx resize-window -t t -x 60 -y 20
await "terminal 60x20, PC screen 80x25; Ctrl-] v: other end"
tmx resize-window -t t -x 100 -y 30
await "Ctrl-] ? lists the substitute keys; Ctrl-] q ends the program"
await_gone "terminal 60x20"
tmx send-keys -t t Escape
await "exit=0"

# The help of Ctrl-] whole in 80x25, with the way out and the device messages given at
# start (a pty's path); the key that closes it does not reach the program.
run 80 25 "'$hello' --display terminal --serial1 pty --timeout 30"
await "Your name?"
tmx send-keys -t t C-] ?
await "q  end the program (exit code 130)"
await "Any key closes this help"
await "COM1: pty /dev/"
tmx send-keys -t t a
await_gone "Any key closes this help"
tmx send-keys -t t b Enter
await "Hello, b."
tmx send-keys -t t C-] q
await "exit=130"
# Ended from the terminal, the last screen stays in the normal screen.
[[ $(alternate_on) == 0 ]] || fail "the terminal is still in its alternate screen"
pane=$(tmx capture-pane -p -t t)
grep -qF "Hello, b." <<<"$pane" || fail "the program's last screen did not stay after Ctrl-] q"

# A printer switched on without paper: the first Ctrl-] p puts the paper in, the page
# prints and the program ends (a toggle that took the paper out again would leave it
# waiting until --timeout). printdemo counts on in '+' lines while it waits.
run 100 30 "'$printdemo' --display terminal --printer 'file:$work/page.prn,paper-out' --timeout 30"
await "+"
[[ -s "$work/page.prn" ]] && fail "the page printed without paper"
tmx send-keys -t t C-] p
await "exit="
await "exit=0"
[[ -s "$work/page.prn" ]] || fail "nothing was printed after Ctrl-] p"
echo PASS
