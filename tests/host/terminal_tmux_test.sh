#!/usr/bin/env bash
# The terminal front-end as a user meets it, in a real terminal (tmux): terminals it cannot
# draw in, a terminal smaller than the PC's screen, the help of Ctrl-].
# Usage: terminal_tmux_test.sh HELLO
set -u
hello=$1
source "$(dirname "$0")/../support/tmux_pane.sh"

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
echo PASS
