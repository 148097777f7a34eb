#!/usr/bin/env bash
# prodcons and windemo in a real terminal (tmux): the screen drawn, typed keys reaching
# the program, the program ending on its key with exit code 0.
# Usage: demo_tmux_test.sh PRODCONS WINDEMO
set -u
prodcons=$1
windemo=$2
source "$(dirname "$0")/../support/tmux_pane.sh"
start() {
  printf '"%s" --display terminal --timeout 30\necho "exit=$?"\nexec sleep 60\n' "$1" >"$work/run.sh"
  tmux_start 100 30 "bash $work/run.sh"
}

start "$prodcons"
await "P R O C E S S     S Y N C H R O N I Z A T I O N"
await "│ ProgramEnd │ OutputSem │ Full │ Empty │ Critical │"
tmx send-keys -t t "hi"
await "│hi "
tmx send-keys -t t Escape
await "exit=0"

start "$windemo"
await "Press any key to exit..."
await "╔═══════════╗"
await "--   3 --"
tmx send-keys -t t x
await "exit=0"
echo PASS
