#!/usr/bin/env bash
# printdemo headless with a printer command that dies in the middle of the test page
# (it takes 100 bytes and exits 3). The failure is reported with the exit status on
# standard error, and <printer-ok> starts the command again: the script says it every
# half second, and only the first after the failure restarts anything. The paper must hold
# the whole page once, and the program must end by itself.
# Usage: printer_command_demo_test.sh PRINTDEMO
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

[[ $failures == 0 ]] && echo PASS
exit $((failures > 0))
