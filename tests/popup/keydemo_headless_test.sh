#!/usr/bin/env bash
# keydemo headless: each key's two lines, the shift states of the locks and of both Ctrl
# keys, Insert held, the Sys-Dump hotkey printing the report, and Esc ending the program.
set -u
export LC_ALL=C.UTF-8
keydemo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
fail() { echo "FAIL: $*"; exit 1; }

# The first key waits for the program to start, as a user would.
script='<wait 300ms><F10><NumLock>a<NumLock><RC-a><C-a><hold Ins>x<release Ins><ScrollLock><S-Esc>'
script+='<wait 500ms><dump><ScrollLock><Esc>'
"$keydemo" --display none --keys "$script" --timeout 20 --screen-dump "$work/screen" \
  --transcript "$work/transcript" 2>"$work/stderr"
status=$?
[[ $status -eq 0 ]] || fail "exit status $status (stderr: $(cat "$work/stderr"))"

has() { grep -aqP -- "$1" "$2" || { cat "$2"; fail "no line matching '$1' in $(basename "$2")"; }; }

has '^ESC to end\.\.\.\r?$' "$work/transcript"
has '^Char=\x00 Scan=68 Shift-state=0$' "$work/transcript"
has '^LongInt = 17408  LongHex = 00004400$' "$work/transcript"
has '^Char=a Scan=30 Shift-state=32$' "$work/transcript"
has '^Char=\x01 Scan=30 Shift-state=1028$' "$work/transcript"   # right Ctrl: 4 + 1024
has '^Char=\x01 Scan=30 Shift-state=260$' "$work/transcript"    # left Ctrl: 4 + 256
has '^Char=x Scan=45 Shift-state=32896$' "$work/transcript"      # Insert held and on
has '^LongInt = -2139083400  LongHex = 80802D78$' "$work/transcript"
# Sys-Dump printed the report instead of ending the program; the later Esc ended it.
has '^No\.  Status      Priority   Slice  Stack free  CPU     Excl\. *$' "$work/screen.1"
has '^  3   Running    Pri_Kernel' "$work/screen.1"
[[ $(grep -ac 'Scan=1 ' "$work/transcript") -eq 1 ]] || fail "Shift-Esc with Scroll Lock reached the program"
has '^Char=\x1b Scan=1 Shift-state=128$' "$work/transcript"
has '^LongInt = 8388891  LongHex = 0080011B$' "$work/transcript"
exit 0
