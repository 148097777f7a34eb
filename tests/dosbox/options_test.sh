#!/usr/bin/env bash
# The runner takes the hosted programs' options with their meaning, limits and exit codes:
# each bad value of a table is run against both, before anything runs, and both must end
# with the same exit code (2) and name the option; the values both accept (an empty script,
# an empty --keys-file, a script file at the limit) are accepted by both; SIGINT ends both
# with 255.
# Usage: options_test.sh DOSRUN PROBE.COM HOSTED-PROGRAM
set -u
export LC_ALL=C.UTF-8
dosrun=$1
probe=$2
hosted=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
for tool in dosbox Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

: >"$work/empty"
mkdir "$work/folder"
head -c $((1048576 + 1)) /dev/zero | tr '\0' 'a' >"$work/big"
head -c 1048576 /dev/zero | tr '\0' 'a' >"$work/limit"
# A port taken by a listener of the test's own, and a peer's name that does not resolve.
exec 3< <(/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True); time.sleep(120)')
listener=$!
trap 'kill "$listener" 2>/dev/null; rm -rf "$work"' EXIT
read -r taken <&3

# OPTION VALUE | the text both messages hold
while IFS='|' read -r args said; do
  [[ -z $args ]] && continue
  eval "set -- $args"
  headless=(--display none)
  [[ $args == --display* ]] && headless=()
  "$dosrun" "$probe" "${headless[@]}" "$@" >/dev/null 2>"$work/runner.err"
  runner=$?
  "$hosted" "${headless[@]}" "$@" >/dev/null 2>"$work/hosted.err" </dev/null
  host=$?
  [[ $runner -eq 2 && $host -eq 2 ]] || fail "$args: the runner ended with $runner, the hosted program with $host"
  for who in runner hosted; do
    grep -qF -- "$said" "$work/$who.err" || fail "$args: the $who said: $(cat "$work/$who.err")"
  done
done <<LIST
--timeout nan|--timeout nan: expected seconds, a number from 0 to 1000000000 (0: never)
--timeout inf|--timeout inf: expected seconds, a number from 0 to 1000000000 (0: never)
--timeout -1|--timeout -1: expected seconds, a number from 0 to 1000000000 (0: never)
--timeout 1e400|--timeout 1e400: expected seconds, a number from 0 to 1000000000 (0: never)
--timeout 1e30|--timeout 1e30: expected seconds, a number from 0 to 1000000000 (0: never)
--timeout 1000000001|--timeout 1000000001: expected seconds
--timeout 5s|--timeout 5s: expected seconds
--key-interval 60001|--key-interval
--key-interval -1|--key-interval
--keys '<Entr>'|key script 1:1: unknown key <Entr>
--keys 'a<wait 86401s>'|key script 1:2: a wait may be one day at most
--keys 'a<dump>'|<dump> needs --screen-dump FILE
--keys-file $work/nosuch|--keys-file: cannot read $work/nosuch: No such file or directory
--keys-file $work/folder|is a directory, not a key script
--keys-file $work/big|is larger than 1048576 bytes, the limit of a key script
--keys a --keys-file $work/empty|excludes
--serial1 tcp:nosuch.invalid:5000|Name or service not known
--serial1 tcp-listen:127.0.0.1:$taken|Address already in use
--serial2 tcp:127.0.0.1:0|--serial2
--display bogus|--display bogus
--screen-dump $work/no/such/dump|cannot create $work/no/such/dump
--no-such-option|--no-such-option
LIST

# Accepted by both: the runner checks its options and would run (--check-options), the hosted
# program runs.
while IFS='|' read -r args; do
  [[ -z $args ]] && continue
  eval "set -- $args"
  "$dosrun" "$probe" --display none --check-options "$@" 2>"$work/runner.err" || fail "$args: the runner refused: $(cat "$work/runner.err")"
  # prodcons ends on Esc; without one of its own the row gets a timeout.
  ending=(--timeout 0.2) expected=124
  [[ $args == --timeout* ]] && ending=(--keys '<wait 200ms><Esc>') expected=0
  "$hosted" --display none "${ending[@]}" "$@" >/dev/null 2>"$work/hosted.err" </dev/null
  [[ $? -eq $expected ]] || fail "$args: the hosted program refused: $(cat "$work/hosted.err")"
done <<LIST
--keys ''
--keys-file $work/empty
--keys-file $work/limit --key-interval 0
--timeout 1000000000
--timeout 0.5e1
LIST

# SIGINT from outside: 255 from both (started with job control, so that SIGINT is not
# ignored in the background).
set -m
"$hosted" --display none --timeout 60 >/dev/null 2>&1 </dev/null &
pid=$!
sleep 0.5
kill -INT "$pid"
wait "$pid"
host=$?
"$dosrun" "$probe" --display none --timeout 60 -- X >/dev/null 2>"$work/runner.err" &
pid=$!
for _ in $(seq 200); do pgrep -P "$pid" -x dosbox >/dev/null && break; sleep 0.05; done
sleep 1
kill -INT "$pid"
wait "$pid"
runner=$?
set +m
[[ $runner -eq 255 && $host -eq 255 ]] || fail "SIGINT: the runner ended with $runner, the hosted program with $host"
echo PASS
