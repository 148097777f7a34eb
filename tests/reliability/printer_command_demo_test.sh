#!/usr/bin/env bash
# printdemo headless with a printer command that dies in the middle of the test page
# (it takes 100 bytes and exits 3). The failure is reported with the exit status on
# standard error, and <printer-ok> starts the command again: the script says it every
# half second, and only the first after the failure restarts anything. The paper must hold
# the whole page once, and the program must end by itself. Then a command that starts a
# child in a session of its own (`setsid sleep 300 &`): the child ends with the program.
# Usage: printer_command_demo_test.sh PRINTDEMO
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$work/printer.sh" <<SCRIPT
cd "$work"
if [ -e again ]; then exec cat >>paper; fi
: >again; head -c 100 >>paper; exit 3
SCRIPT
keys=$(printf '<wait 500ms><printer-ok>%.0s' {1..40})
"$1" --display none --printer "cmd:/bin/sh $work/printer.sh,cps=200" --keys "$keys" --timeout 60 \
  >"$work/out" 2>"$work/err"
code=$?
[[ $code == 0 ]] || fail "exit code $code: $(cat "$work/err")"
grep -q "exit status 3" "$work/err" || fail "the command's end was not reported: $(cat "$work/err")"
grep -qE "(was|were) not printed" "$work/err" && fail "bytes were left unprinted: $(cat "$work/err")"
page=$(for ((i = 0; i < 20; i++)); do printf 'This is a printer test.\r\n'; done; printf '\f')
[[ $(cat "$work/paper") == "$page" ]] || fail "the paper is not the page once: $(wc -c <"$work/paper") bytes"
[[ $(wc -c <"$work/paper") == 501 ]] || fail "the paper holds $(wc -c <"$work/paper") bytes, not 501"

cat >"$work/leaves.sh" <<SCRIPT
cd "$work"
setsid sleep 300 &
echo \$! >child
exec cat >>paper2
SCRIPT
"$1" --display none --printer "cmd:/bin/sh $work/leaves.sh" --timeout 60 >"$work/out2" 2>"$work/err2"
code=$?
[[ $code == 0 ]] || fail "with a child in a session of its own: exit code $code: $(cat "$work/err2")"
child=$(cat "$work/child" 2>/dev/null)
if [[ -z $child ]]; then
  fail "the command never started its child"
elif [[ -e /proc/$child ]]; then
  fail "the command's child (pid $child, $(ps -o stat=,cmd= -p "$child")) outlived the program"
  kill -KILL "$child" 2>/dev/null
fi
grep -q "1 process it left running was stopped" "$work/err2" ||
  fail "the child's end was not reported: $(cat "$work/err2")"
[[ $(cat "$work/paper2") == "$page" ]] || fail "the second paper is not the page once"

[[ $failures == 0 ]] && echo PASS
exit $((failures > 0))
