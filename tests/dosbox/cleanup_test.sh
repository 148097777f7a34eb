#!/usr/bin/env bash
# Every way a run ends leaves nothing behind: no process it started, no run folder, no X
# server's lock or socket. SIGTERM, SIGHUP and SIGINT to the runner or to scripts/dos.sh
# (which hands over with exec) end the run with 255; a dying emulator, Xvfb or xdotool is
# said and ends the run; SIGKILL of the runner takes its children along, and the next
# runner clears away its folder; an X display that does not answer is refused at once.
# Usage: cleanup_test.sh DOSRUN PROBE.COM SOURCE-DIR BUILD-DIR [dosbox|dosbox-x]
set -u
export LC_ALL=C.UTF-8
dosrun=$1
probe=$2
source_dir=$3
build_dir=$4
emulator=${5:-dosbox}
work=$(mktemp -d)
# The runs' folders go into a TMPDIR of the test's own, so that what is left can be seen.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
if [[ $emulator == dosbox-x ]]; then
  command -v node >/dev/null || { echo "SKIP: node is not installed"; exit 77; }
  [[ -f $source_dir/.cache/emulators/node_modules/emulators/dist/emulators.js ]] ||
    { echo "SKIP: the npm package emulators is not installed (bash scripts/install-deps.sh)"; exit 77; }
  helper=node
else
  for tool in dosbox Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  helper=dosbox
fi

# The run's folder, once the program runs in it; its X server's display number, if any.
run_folder() { ls -d "$TMPDIR"/oxbow-dos.* 2>/dev/null | head -n 1; }
await_program() {  # PID: until the program runs (the resident part's RUN.TXT)
  for _ in $(seq 600); do
    folder=$(run_folder)
    [[ -n $folder && -e $folder/drives/y/RUN.TXT ]] && return 0
    kill -0 "$1" 2>/dev/null || fail "the run ended before the program ran"
    sleep 0.05
  done
  fail "the program never ran"
}
children_of() { pgrep -P "$1" | tr '\n' ' '; }
display_of() { awk '$1 == "xvfb" {print $4}' "$1/owners.txt" 2>/dev/null; }
# Nothing of the run left: its children, its folder, its X server's lock.
nothing_left() {  # WHAT CHILDREN DISPLAY
  local what=$1 child
  for child in $2; do
    for _ in $(seq 100); do kill -0 "$child" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$child" 2>/dev/null && fail "$what: process $child ($(cat /proc/"$child"/comm 2>/dev/null)) was left"
  done
  [[ -z $(run_folder) ]] || fail "$what: the run's folder was left: $(run_folder)"
  if [[ -n $3 ]]; then
    [[ ! -e /tmp/.X$3-lock && ! -e /tmp/.X11-unix/X$3 ]] || fail "$what: the X server's lock or socket :$3 was left"
  fi
}
start() {  # COMMAND...: in the background, output in $work/err; the program hangs deaf to Ctrl-Break
  # With job control, so that the background job does not start with SIGINT ignored.
  set -m
  "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  set +m
  await_program "$pid"
  children=$(children_of "$pid")
  display=$(display_of "$folder")
}
finish() {  # WHAT EXPECTED-STATUS [SAID]
  wait "$pid"
  status=$?
  [[ $status -eq $2 ]] || fail "$1: exit status $status, not $2 ($(cat "$work/err"))"
  [[ -z ${3:-} ]] || grep -qF -- "$3" "$work/err" || fail "$1: no '$3' in: $(cat "$work/err")"
  nothing_left "$1" "$children" "$display"
}
runner=("$dosrun" "$probe" --emulator "$emulator" --display none --timeout 120)

for signal in TERM HUP INT; do
  start "${runner[@]}" -- X
  kill -s "$signal" "$pid"
  finish "SIG$signal to the runner" 255 "stopped by signal"
done

# scripts/dos.sh becomes the runner: its signal is the runner's.
start env BUILD_DIR="$build_dir" bash "$source_dir/scripts/dos.sh" "$probe" --emulator "$emulator" --display none \
  --timeout 120 -- X
[[ $(cat /proc/"$pid"/comm) == dosrun ]] || fail "dos.sh did not hand over to the runner"
kill -TERM "$pid"
finish "SIGTERM to dos.sh" 255 "stopped by signal"

# The emulator dies: said, and the run ends.
start "${runner[@]}" -- X
pkill -KILL -P "$pid" -x "$helper"
finish "the emulator killed" 1 "ended before PROBE.COM did"

# SIGKILL of the runner: its children die with it; its folder goes at the next start.
start "${runner[@]}" -- X
kill -KILL "$pid"
wait "$pid" 2>/dev/null
[[ -n $(run_folder) ]] || fail "SIGKILL: no folder to clear (the test saw nothing)"
"$dosrun" --help >/dev/null
nothing_left "SIGKILL of the runner, then a new start" "$children" "$display"

if [[ $emulator == dosbox ]]; then
  # Xvfb dies: said, and the run ends.
  start "${runner[@]}" -- X
  pkill -KILL -P "$pid" -x Xvfb
  finish "Xvfb killed" 1 "Xvfb, the run's X server, ended"
  # xdotool dies while it types: said, and the run ends.
  start "${runner[@]}" --keys 'a<wait 60s>b'
  for _ in $(seq 200); do pgrep -P "$pid" -x xdotool >/dev/null && break; sleep 0.05; done
  children=$(children_of "$pid")
  pkill -TERM -P "$pid" -x xdotool || fail "no xdotool typing"
  finish "xdotool killed" 1 "xdotool ended with signal 15 while typing the key script"
  # An X display that does not answer: refused at once, one line.
  number=$((5000 + RANDOM % 4000))
  while [[ -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
  SECONDS=0
  DISPLAY=:$number "$dosrun" "$probe" --display window --timeout 60 >"$work/out" 2>"$work/err"
  status=$?
  [[ $status -eq 2 && $SECONDS -le 5 ]] || fail "a display that does not answer: exit $status after $SECONDS s"
  grep -q "^dos.sh: --display window: the X display :$number does not answer" "$work/err" ||
    fail "a display that does not answer: $(cat "$work/err")"
  [[ $(grep -c . "$work/err") -le 2 ]] || fail "a display that does not answer said more: $(cat "$work/err")"
fi
echo PASS
