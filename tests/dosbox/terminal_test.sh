#!/usr/bin/env bash
# The runner's --display terminal as a user meets it without an X display, in a real
# terminal (tmux): the emulator's screen drawn live, a key typed at the terminal reaching
# the DOS program as its BIOS code, the help of Ctrl-], the last screen left in the
# terminal, and Ctrl-] q ending a program through its Ctrl-Break with exit code 130.
# Usage: terminal_test.sh DOSRUN PROBE.COM [dosbox|dosbox-x]
set -u
dosrun=$1
probe=$2
emulator=${3:-dosbox}
source "$(dirname "$0")/../support/tmux_pane.sh"
if [[ $emulator == dosbox-x ]]; then
  command -v node >/dev/null || { echo "SKIP: node is not installed"; exit 77; }
  [[ -f $(dirname "$0")/../../.cache/emulators/node_modules/emulators/dist/emulators.js ]] ||
    { echo "SKIP: the npm package emulators is not installed (bash scripts/install-deps.sh)"; exit 77; }
else
  for tool in dosbox Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
fi

# The probe in a fresh 80 x 30 pane with no X display: the terminal is the default display.
run() {
  printf '%s\necho "exit=$?"\nexec sleep 60\n' "env -u DISPLAY '$dosrun' '$probe' --emulator $emulator --timeout 60 $*" \
    >"$work/run.sh"
  tmux_start 80 30 "bash $work/run.sh"
}
# A longer wait than await's: the emulator starts on a busy machine too.
await_long() {
  local i
  for ((i = 0; i < 1200; i++)); do
    tmx capture-pane -p -t t 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "the pane never showed: $1"
}

run
await_long "Oxbow probe: keys as 16h codes, Enter ends"
await "Ctrl-] ? lists the substitute keys; Ctrl-] q ends the program"
[[ $(alternate_on) == 1 ]] || fail "the screen is not drawn in the alternate screen"
# A key of the terminal reaches the program as the BIOS reports it (scan code and character).
tmx send-keys -t t a
await_long "1E61"
tmx send-keys -t t F1
await_long "1E61 3B00"
# The help box; the key that closes it does not reach the program.
tmx send-keys -t t C-] ?
await "Any key closes this help"
await "the emulator's printer has no switches"
tmx send-keys -t t x
await_gone "Any key closes this help"
tmx send-keys -t t Enter
# Two keys typed: the probe's exit code; its last screen stays in the normal screen.
await_long "exit=2"
[[ $(alternate_on) == 0 ]] || fail "the terminal is still in its alternate screen"
pane=$(tmx capture-pane -p -t t)
grep -q '^1E61 3B00 *$' <<<"$pane" || fail "the last screen is not in the terminal"
grep -q '^end *$' <<<"$pane" || fail "the last screen is not the program's last"

# Ctrl-] q types the runner's Ctrl-Break: the probe ends on it (its code 99), the run with 130.
run -- H
await_long "hanging"
tmx send-keys -t t C-] q
await_long "exit=130"
pane=$(tmx capture-pane -p -t t)
grep -q 'ended from the terminal (Ctrl-\] q)' <<<"$pane" || fail "Ctrl-] q was not said"
grep -q 'PROBE.COM ended on the Ctrl-Break with exit code 99' <<<"$pane" || fail "the probe did not end on Ctrl-Break"
echo PASS
