#!/usr/bin/env bash
# Job control under storms: the program runs with the terminal front-end in a tmux pane,
# as the foreground job of a parent that never takes the terminal back (tests/support/foreground_job.py:
# SIGTSTP really stops it, and only the test's signals continue it); storms of SIGTSTP,
# SIGCONT and SIGWINCH a millisecond or so apart are sent to it. After a storm that ends with SIGCONT the program runs and has redrawn its whole
# screen (text written into the pane behind its back is gone); after one that ends with
# SIGTSTP it is stopped with the terminal as it was found, and one SIGCONT brings it back.
# The storms are the same on every run (a fixed seed). The end still runs the exit chain.
# Usage: job_storm_test.sh PROGRAM TEXT (a line of the program's screen starts with TEXT)
set -u
prog=$1
text=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/tmux_pane.sh"

state() { awk '{print $3}' "/proc/$1/stat" 2>/dev/null; }
stopped() { [[ $(state "$1") == T ]]; }
running() { [[ -n $(state "$1") && $(state "$1") != T ]]; }
screen() { tmx capture-pane -p -t t; }
redrawn() { [[ $(alternate_on) == 1 ]] && screen | grep -q "^ *$text" && ! screen | grep -q JUNK; }
# Poll for a condition (a command) for up to 20 seconds.
until_true() {
  local i
  for ((i = 0; i < 400; i++)); do "$@" && return 0; sleep 0.05; done
  return 1
}

tmux_start 100 30 "OXBOW_ENDING=wait /usr/bin/python3 $here/../support/foreground_job.py $work/code $prog --display terminal --timeout 120"
tty=$(tmx display -p -t t '#{pane_tty}')
until_true redrawn || fail "the program's screen never showed"
pid=$(job_pid "$work/code")

signals=(TSTP CONT WINCH)
RANDOM=30
failures=0
for storm in $(seq 1 24); do
  # Text the program does not know of, over its screen: only a full redraw removes it.
  printf '\033[5;5HJUNK' >"$tty"
  last=CONT
  ((storm % 6 == 0)) && last=TSTP
  count=$((RANDOM % 12 + 1))
  sent=""
  for ((i = 0; i < count; i++)); do
    s=${signals[RANDOM % 3]}
    kill -s "$s" "$pid"
    sent+="$s "
    sleep "0.00$((RANDOM % 4))"
  done
  kill -s "$last" "$pid"
  sent+=$last
  if [[ $last == CONT ]]; then
    until_true running "$pid" || { echo "FAIL: storm $storm ($sent): the program stayed stopped"; failures=$((failures + 1)); kill -CONT "$pid"; }
    until_true redrawn || { echo "FAIL: storm $storm ($sent): the screen was not redrawn: $(screen | head -8)"; failures=$((failures + 1)); }
  else
    until_true stopped "$pid" || { echo "FAIL: storm $storm ($sent): SIGTSTP last did not stop the program"; failures=$((failures + 1)); }
    until_true eval '[[ $(alternate_on) == 0 ]]' || { echo "FAIL: storm $storm ($sent): stopped on the alternate screen"; failures=$((failures + 1)); }
    kill -CONT "$pid"
    until_true running "$pid" || { echo "FAIL: storm $storm: one SIGCONT did not continue it"; failures=$((failures + 1)); }
    until_true redrawn || { echo "FAIL: storm $storm: not redrawn after the SIGCONT"; failures=$((failures + 1)); }
  fi
done

kill -TERM "$pid"
until_true test -s "$work/code" || fail "the program did not end on SIGTERM"
[[ $(cat "$work/code") == exit=255 ]] || fail "ended with $(cat "$work/code"), expected exit=255"
((failures == 0)) || exit 1
echo "PASS: 24 storms"
