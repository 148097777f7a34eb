#!/usr/bin/env bash
# Every way a program ends: its exit code, the exit chain run once with the timer rate and
# vector 08h restored (headless, from the program's transcript), and the terminal's modes
# as they were (in tmux, `stty -a` before and after in the same pane).
# Usage: endings_test.sh PROGRAM
set -u
# Job control: a background job of a shell without it starts with SIGINT and SIGQUIT
# ignored, and a signal ignored at the start stays ignored in the program.
set -m 2>/dev/null
prog=$1
export LC_ALL=C.UTF-8
work=$(mktemp -d)
# A server of the test's own, its socket in the test's folder (not in a shared tmux folder,
# where a killed run would leave it).
unset TMUX TMUX_TMPDIR
tmx() { tmux -S "$work/tmux.sock" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ending, signals sent from outside in this order (or -), expected exit code, and the
# command the program is started through (or -). A SIGPIPE sent first is ignored, so the
# SIGTERM after it ends the program; under nohup a SIGHUP is ignored in the same way.
cases=(
  "normal - 0 -"
  "halt - 3 -"
  "error203 - 203 -"
  "fault - 216 -"
  "wait INT 255 -"
  "wait TERM 255 -"
  "wait QUIT 255 -"
  "wait USR1 255 -"
  "wait USR2 255 -"
  "wait ALRM 255 -"
  "wait ABRT 255 -"
  "wait XCPU 255 -"
  "wait PIPE,TERM 255 -"
  "wait HUP,TERM 255 nohup"
)

# A program built with the address sanitizer whose fault reporter is on (ASAN_OPTIONS
# handle_segv, the default) ends a fault with the sanitizer's report, not a run-time error.
if [[ ${ASAN_OPTIONS:-} != *handle_segv=0* ]] && grep -qa __asan_init "$prog"; then
  echo "the address sanitizer takes the faults (handle_segv): the fault cases are skipped"
  cases=("${cases[@]/fault - 216 -/}")
  sanitizer_faults=1
else
  sanitizer_faults=0
fi

# A signal's bit in the masks of /proc/PID/status.
bit() { echo $((1 << ($(kill -l "$1") - 1))); }
mask() { echo $((16#$(awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"))); }
check_dispositions() { # pid launcher
  local caught ignored s
  caught=$(mask "$1" SigCgt)
  ignored=$(mask "$1" SigIgn)
  for s in TERM INT QUIT USR1 USR2 ALRM ABRT XCPU; do
    ((caught & $(bit $s))) || fail "SIG$s is not handled"
  done
  for s in PIPE XFSZ; do
    ((ignored & $(bit $s))) || fail "SIG$s is not ignored"
  done
  if [[ $2 == nohup ]]; then
    ((ignored & $(bit HUP))) || fail "SIGHUP, ignored under nohup, was taken over"
  else
    ((caught & $(bit HUP))) || fail "SIGHUP is not handled"
  fi
}

await_file() { # file, a pattern it must hold (empty: the file exists)
  local i
  for ((i = 0; i < 400; i++)); do
    if [[ -z $2 ]]; then [[ -e $1 ]] && return 0; else grep -q "$2" "$1" 2>/dev/null && return 0; fi
    sleep 0.05
  done
  return 1
}

for c in "${cases[@]}"; do
  [[ -z $c ]] && continue
  read -r ending signal expected launcher <<<"$c"
  out="$work/$ending-$signal.out"
  rm -f "$work/ready"
  launch=()
  [[ $launcher != - ]] && launch=("$launcher")
  OXBOW_ENDING=$ending OXBOW_READY_FILE="$work/ready" "${launch[@]}" "$prog" --display none --timeout 20 --transcript "$out.t" >"$out" 2>"$out.err" &
  pid=$!
  if [[ $signal != - ]]; then
    for ((i = 0; i < 200; i++)); do [[ -e "$work/ready" ]] && break; sleep 0.05; done
    [[ -e "$work/ready" ]] || fail "$ending: never ready"
    check_dispositions "$pid" "$launcher"
    for s in ${signal//,/ }; do kill -s "$s" "$pid"; done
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
  # One pane runs every ending in turn, recording the modes around each. A case is the
  # ending, the signal sent from outside once it is ready (or -) and the exit code the
  # shell sees: abort(), an illegal instruction and a fault in a host thread (not a task's,
  # so no run-time error) end the program as they always do, but only after the terminal
  # is put back.
  terminal_cases=("normal - 0" "halt - 3" "error203 - 203" "fault - 216" "abort - 134" "illegal - 132"
                  "hostfault - 139"
                  "wait INT 255" "wait TERM 255" "wait QUIT 255")
  ((sanitizer_faults)) && terminal_cases=("${terminal_cases[@]/fault - 216/}")
  ((sanitizer_faults)) && terminal_cases=("${terminal_cases[@]/hostfault - 139/}")
  live=()
  for c in "${terminal_cases[@]}"; do [[ -n $c ]] && live+=("$c"); done
  terminal_cases=("${live[@]}")
  names=()
  for c in "${terminal_cases[@]}"; do read -r e s _ <<<"$c"; names+=("$e:$s"); done
  cat >"$work/run.sh" <<SCRIPT
for c in ${names[*]}; do
  e=\${c%%:*}
  stty -a >"$work/\$c.before"
  # In the foreground, where SIGINT and SIGQUIT are not ignored: the subshell becomes it.
  (echo \$BASHPID >"$work/\$c.pid"; OXBOW_ENDING=\$e OXBOW_READY_FILE="$work/\$c.ready" exec "$prog" --display terminal --timeout 20)
  echo "\$c exit=\$?" >>"$work/codes"
  stty -a >"$work/\$c.after"
done
echo all-done >>"$work/codes"
exec sleep 60
SCRIPT
  if tmx new-session -d -s t -x 100 -y 30 "bash $work/run.sh"; then
    for c in "${terminal_cases[@]}"; do
      read -r e s expected <<<"$c"
      if [[ $s != - ]]; then
        await_file "$work/$e:$s.ready" "" || fail "$e:$s never ready in the terminal"
        kill -s "$s" "$(cat "$work/$e:$s.pid")"
      fi
      await_file "$work/codes" "^$e:$s exit" || fail "$e:$s did not end in the terminal"
      grep -q "^$e:$s exit=$expected\$" "$work/codes" || fail "$e:$s in the terminal: $(grep "^$e:$s" "$work/codes")"
    done
    await_file "$work/codes" all-done || fail "the terminal run did not finish: $(cat "$work/codes" 2>/dev/null)"
    for c in "${names[@]}"; do
      diff "$work/$c.before" "$work/$c.after" >/dev/null || fail "$c left the terminal changed: $(diff "$work/$c.before" "$work/$c.after")"
    done
  else
    echo "tmux cannot start a session: terminal modes not checked"
  fi
fi

[[ -f "$work/codes" ]] && echo "terminal run: $(tr "\n" " " <"$work/codes")"
[[ $failures == 0 ]] && echo PASS
exit $((failures > 0))
