#!/usr/bin/env bash
# The hello program headless: a key script types a line and keys, the dumps and the
# transcript are compared with the expected text, the exit status is the digit typed.
set -u
export LC_ALL=C.UTF-8  # character counts below are of UTF-8 text
hello=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
fail() { echo "FAIL: $*"; exit 1; }

# 25 lines of exactly 80 characters from the given lines, blank lines below.
screen() {
  local i line
  for ((i = 1; i <= 25; i++)); do
    line=""
    ((i <= $#)) && line=${!i}
    printf '%s' "$line"
    printf '%*s\n' $((80 - ${#line})) ''
  done
}

script='Ann<Enter><wait 400ms><dump><Up><S-Tab><A-x><C-s>b<wait 400ms><dump>7'
"$hello" --display none --keys "$script" --key-interval 20 --timeout 20 \
  --screen-dump "$work/screen" --transcript "$work/transcript" 2>"$work/stderr"
status=$?
[[ $status -eq 7 ]] || fail "exit status $status, wanted 7 (stderr: $(cat "$work/stderr"))"

screen "Hello from the virtual PC." "Glyphs: │█☺ end" "Your name? Ann" "Hello, Ann." \
  "Press keys, a digit ends." >"$work/want.1"
screen "Hello from the virtual PC." "Glyphs: │█☺ end" "Your name? Ann" "Hello, Ann." \
  "Press keys, a digit ends." "extended 72" "extended 15" "extended 45" "key (19)" "key 'b' (98)" >"$work/want.2"
screen "Hello from the virtual PC." "Glyphs: │█☺ end" "Your name? Ann" "Hello, Ann." \
  "Press keys, a digit ends." "extended 72" "extended 15" "extended 45" "key (19)" "key 'b' (98)" \
  "key '7' (55)" >"$work/want.final"

cmp -s "$work/screen.1" "$work/want.1" || { diff "$work/want.1" "$work/screen.1"; fail "first dump"; }
cmp -s "$work/screen.2" "$work/want.2" || { diff "$work/want.2" "$work/screen.2"; fail "second dump"; }
cmp -s "$work/screen" "$work/want.final" || { diff "$work/want.final" "$work/screen"; fail "final dump"; }
[[ ! -e "$work/screen.3" ]] || fail "a dump more than the script asked for"

# 01h is a control code in the transcript, a glyph (☺) only on the screen.
printf '%s\n' "Hello from the virtual PC." $'Glyphs: │█\x01 end' "Your name? Ann" "Hello, Ann." \
  "Press keys, a digit ends." "extended 72" "extended 15" "extended 45" "key (19)" "key 'b' (98)" \
  "key '7' (55)" >"$work/want.transcript"
cmp -s "$work/transcript" "$work/want.transcript" || {
  diff "$work/want.transcript" "$work/transcript"
  fail "transcript"
}

# The program ends before the script does: the rest is dropped and no dump follows.
"$hello" --display none --keys 'x<Enter>5<wait 3s><dump>' --screen-dump "$work/early" --timeout 20 2>/dev/null
status=$?
[[ $status -eq 5 ]] || fail "early end: exit status $status, wanted 5"
[[ ! -e "$work/early.1" ]] || fail "a dump was written after the program ended"
[[ -s "$work/early" ]] || fail "no final dump after an early end"

# A stuck program is ended by --timeout with exit code 124 and a message.
"$hello" --display none --timeout 0.5 2>"$work/timeout.err"
status=$?
[[ $status -eq 124 ]] || fail "timeout: exit status $status, wanted 124"
grep -q -- "--timeout" "$work/timeout.err" || fail "timeout message missing: $(cat "$work/timeout.err")"
[[ $(tail -c 1 "$work/timeout.err" | od -An -c | tr -d ' ') == '\n' ]] || fail "timeout message without a line end"

# A malformed script is refused before the program runs.
"$hello" --display none --keys 'ab<Bogus>' --transcript "$work/refused" 2>"$work/refused.err"
status=$?
[[ $status -eq 2 ]] || fail "malformed script: exit status $status, wanted 2"
grep -q "1:3: unknown key <Bogus>" "$work/refused.err" || fail "no fault position: $(cat "$work/refused.err")"
[[ ! -e "$work/refused" ]] || fail "the refused program ran"

# An unwritable dump file is a clear message, not a crash.
"$hello" --display none --keys '5' --screen-dump /nonexistent-dir/screen 2>"$work/unwritable.err"
status=$?
[[ $status -eq 2 ]] || fail "unwritable dump: exit status $status, wanted 2"
grep -q "/nonexistent-dir/screen" "$work/unwritable.err" || fail "no message: $(cat "$work/unwritable.err")"
echo PASS
