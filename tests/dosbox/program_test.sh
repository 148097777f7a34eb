#!/usr/bin/env bash
# One program's DOS executable in an emulator (DOSBox or DOSBox-X), headless on a key
# script, its screens checked against the hosted build's screens for the same script
# wherever the screen does not depend on timing (and for the DOS test programs, their
# closing lines).
#
# Every run also checks that the program left DOS as it found it: the runner compares the
# whole interrupt vector table from just before the program to just after its end and says
# which vectors differ, and the real PC's last step names the vectors a unit left hooked
# (which it puts back, so that only its word shows the fault). Together the cases end a
# program every way there is: a normal end (most), a halt from a task (halttest), a
# run-time error (divtest), Ctrl-Break (windemo's timeout), and a halt while the DOS task's
# child runs (childend).
# Usage: program_test.sh NAME DOSRUN HOSTED-EXECUTABLE|none DOS-BUILD-DIR [dosbox|dosbox-x]
set -u
export LC_ALL=C.UTF-8
name=$1
dosrun=$2
hosted=$3
dos_build=$4
emulator=${5:-dosbox}
here=$(cd "$(dirname "$0")" && pwd)
kernel_tests=$here/../kernel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
fail() { echo "FAIL: $name: $*"; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
has() { grep -aqP -- "$1" "$2" || { cat "$2"; fail "no line matching '$1' in $(basename "$2")"; }; }

"$dosrun" "$name" --dos-build "$dos_build" --which >"$work/which" 2>&1 || fail "$(cat "$work/which")"
if [[ $emulator == dosbox-x ]]; then
  command -v node >/dev/null || skip "node is not installed"
  [[ -f $here/../../.cache/emulators/node_modules/emulators/dist/emulators.js ]] ||
    skip "the npm package emulators is not installed (bash scripts/install-deps.sh)"
else
  for tool in dosbox Xvfb xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
fi

dos() {  # OPTIONS...: the DOS program in the emulator; the exit status is kept in $status
  "$dosrun" "$name" --emulator "$emulator" --dos-build "$dos_build" --display none --key-interval 40 "$@" \
    2>"$work/dos.err"
  status=$?
}
left_as_found() {  # FINAL-DUMP ERRORS: the program ended and left every vector as it found it
  [[ -s $1 ]] || fail "no final screen: the program did not end ($(cat "$2"))"
  if grep -q 'other than it found them' "$2"; then fail "$(grep 'other than it found them' "$2")"; fi
  if grep -aq 'left hooked at exit' "$1"; then fail "$(grep -a 'left hooked at exit' "$1")"; fi
}
host() {  # OPTIONS...: the hosted program
  "$hosted" --display none --key-interval 40 "$@" 2>"$work/host.err"
  hstatus=$?
}
ended() {  # the DOS run ended with exit code 0, DOS as it found it
  [[ $status -eq 0 ]] || fail "DOS exit status $status: $(cat "$work/dos.err")"
  [[ $hstatus -eq 0 ]] || fail "hosted exit status $hstatus: $(cat "$work/host.err")"
  left_as_found "$work/d" "$work/dos.err"
}
same() {  # hosted-dump dos-dump [filter command]: equal after the filter
  local filter=${3:-cat}
  $filter <"$1" >"$work/expected"
  $filter <"$2" >"$work/actual"
  diff -u "$work/expected" "$work/actual" || fail "$(basename "$2") differs from the hosted screen"
}
lines() { grep -aP "$pattern" || true; }

case $name in
rscdemo)
  host --timeout 30 --screen-dump "$work/h"
  dos --timeout 60 --screen-dump "$work/d"
  ended
  same "$work/h" "$work/d"
  ;;
queuedemo)
  keys='a<Enter>b<Enter>c<Enter><Enter>b<Enter><Enter>'
  host --timeout 30 --keys "$keys" --screen-dump "$work/h"
  dos --timeout 60 --keys "$keys" --screen-dump "$work/d"
  ended
  same "$work/h" "$work/d"
  ;;
keydemo)
  # The key lines are the same; the Sys-Dump report's figures depend on timing, its header
  # does not.
  # DOSBox's BIOS does not toggle the Insert state (0040:0017 bit 7) when Insert goes down,
  # as a PC's does; the rest of a held Insert is the same: the key down (bit 15) with x.
  keys='<F10><NumLock>a<NumLock><RC-a><C-a><hold Ins>x<release Ins><ScrollLock><S-Esc><wait 1s><dump>'
  keys+='<ScrollLock><Esc>'
  host --timeout 30 --keys "$keys" --screen-dump "$work/h"
  dos --timeout 60 --keys "$keys" --screen-dump "$work/d"
  ended
  pattern='^(Char=|LongInt =|ESC to end)'
  insert_state() { sed -E 's/Shift-state=32896/Shift-state=32768/; s/LongInt = -2139074048  LongHex = 80805200/LongInt = -2147462656  LongHex = 80005200/; s/LongInt = -2139083400  LongHex = 80802D78/LongInt = -2147472008  LongHex = 80002D78/' | lines; }
  same "$work/h" "$work/d" insert_state
  has '^No\.  Status      Priority   Slice  Stack free  CPU     Excl\. *$' "$work/d.1"
  ;;
prodcons)
  # The hosted build's own checked screens: the buffer overflowing while output is stopped,
  # and the end.
  keys='abc<C-s>0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!?<wait 1s><dump><C-q><wait 1s><Esc>'
  host --timeout 30 --keys "$keys" --screen-dump "$work/h"
  dos --timeout 90 --keys "$keys" --screen-dump "$work/d"
  ended
  same "$work/h.1" "$work/d.1"
  same "$work/h" "$work/d"
  ;;
windemo)
  # Counts depend on timing: the frames and texts exactly, the counts by their order.
  dos --timeout 60 --keys '<wait 3s>x' --screen-dump "$work/d"
  hstatus=0
  ended
  /usr/bin/python3 "$kernel_tests/windemo_screen_check.py" "$kernel_tests/expected/windemo_frame.txt" "$work/d" ||
    fail "windemo screen"
  # Time up: the runner's Ctrl-Break ends it through its exit procedures (exit code 255),
  # its screen still kept.
  dos --timeout 3 --screen-dump "$work/b"
  [[ $status -eq 124 ]] || fail "after Ctrl-Break exit status $status: $(cat "$work/dos.err")"
  grep -q 'ended on the Ctrl-Break with exit code 255' "$work/dos.err" || fail "Ctrl-Break: $(cat "$work/dos.err")"
  left_as_found "$work/b" "$work/dos.err"
  ;;
popdemo)
  # The emulator's own command interpreter is the DOS task; EXIT ends it. First DIR: the
  # program's drive holds the program alone, none of the runner's files. Then the banner
  # and the status window's frame, header and task labels are the same as in the hosted
  # build. A dump may catch the window while it is redrawn (once a second; more often
  # under DOSBox-X, whose interpreter shares the processor by polling): of three dumps the
  # first whole window counts.
  keys='<wait 2s><F10><wait 2s><dump><wait 300ms><dump><wait 300ms><dump><F10><wait 1s>exit<Enter>'
  COMSPEC=/bin/dash host --timeout 30 --keys "$keys" --screen-dump "$work/h"
  dos --timeout 90 --keys "dir<Enter><wait 1s><dump>$keys" --screen-dump "$work/d"
  ended
  listed=$(grep -aP '^[A-Z0-9_-]+ +[A-Z0-9]* +[0-9,]+ ' "$work/d.1" | awk '{print $1 "." $2}')
  [[ $listed == POPDEMO.EXE ]] || { cat "$work/d.1"; fail "C: holds: $listed"; }
  has '^ +1 File\(s\)' "$work/d.1"
  # (The interpreter greets with a box of its own, narrower than the status window.)
  pattern='^(╔═{77}╗|╚═{77}╝|║ {16}No\.|║ {16}Turn off)'
  labels() { grep -aoP '^║[A-Za-z ]+->   \d' || true; }
  window() { local screen; screen=$(cat); lines <<<"$screen"; labels <<<"$screen"; }
  window <"$work/h.1" >"$work/window"
  whole=
  for dump in "$work/d.2" "$work/d.3" "$work/d.4"; do
    cmp -s "$work/window" <(window <"$dump") && { whole=$dump; break; }
  done
  [[ -n $whole ]] || { same "$work/h.1" "$work/d.2" window; fail "no dump shows the whole status window"; }
  pattern='Oxbow Popup Unit Version|^ +─+ *$'
  same "$work/h" "$work/d" lines
  ;;
printdemo)
  if [[ $emulator == dosbox-x ]]; then
    # A printer port: the page goes through the program's BIOS printer calls to LPT1 and
    # arrives byte for byte as the hosted build prints it; the screen is the same too.
    host --timeout 30 --printer "file:$work/h.prn" --screen-dump "$work/h"
    dos --timeout 60 --printer "file:$work/d.prn" --screen-dump "$work/d"
    ended
    cmp "$work/h.prn" "$work/d.prn" || { od -c "$work/d.prn" | tail; fail "the printed page differs"; }
    [[ $(wc -c <"$work/d.prn") -eq 501 ]] || fail "the page has $(wc -c <"$work/d.prn") bytes, not 501"
    same "$work/h" "$work/d"
  fi
  # No printer: DOSBox (and DOSBox-X without one) has no printer port, and its BIOS
  # answers interrupt 17h for a printer that takes each byte at once: the page goes
  # nowhere in a moment and the program ends, as the hosted build's does with a printer
  # that takes everything.
  host --timeout 30 --printer "file:$work/page.prn" --screen-dump "$work/h"
  dos --timeout 60 --screen-dump "$work/d"
  ended
  marks() { sed -E 's/^\++ *$/+/'; }
  same "$work/h" "$work/d" marks
  ;;
quillterm)
  # The form the same as hosted; then terminal mode through the null modem to a peer on
  # the loopback: typed keys reach the peer, the peer's line reaches the screen.
  form='<Tab><Tab><Down><wait 500ms><dump>'
  host --timeout 30 --serial1 loopback --keys "$form<Esc>" --screen-dump "$work/h"
  hstatus_form=$hstatus
  [[ $hstatus_form -eq 0 ]] || fail "hosted exit status $hstatus_form: $(cat "$work/host.err")"
  if [[ $emulator == dosbox-x ]]; then
    # DOSBox-X's serial port only sends, into a file: the typed keys arrive there.
    dos --timeout 60 --serial1 "file:$work/com1" --screen-dump "$work/d" \
      --keys "$form<F1><wait 1s>hi<wait 2s><dump><A-x><wait 500ms><Esc>"
    hstatus=0
    ended
    [[ $(cat "$work/com1") == hi ]] || { od -c "$work/com1"; fail "COM1 sent something else than the typed keys"; }
    has 'Quillterm online\.\.\.' "$work/d.2"
    same "$work/h.1" "$work/d.1"
    echo PASS
    exit 0
  fi
  /usr/bin/python3 - "$dosrun" "$dos_build" "$work" "$form" <<'PY' || fail "terminal through the null modem"
import socket, subprocess, sys
dosrun, dos_build, work, form = sys.argv[1:]
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(1)
port = server.getsockname()[1]
keys = form + "<F1><wait 1s>hi<wait 2s><dump><A-x><wait 500ms><Esc>"
proc = subprocess.Popen([dosrun, "quillterm", "--dos-build", dos_build, "--display", "none", "--key-interval", "40",
                         "--timeout", "90", "--serial1", "tcp:127.0.0.1:%d" % port, "--keys", keys,
                         "--screen-dump", work + "/d"], stderr=subprocess.PIPE)
server.settimeout(60)
peer, _ = server.accept()
peer.settimeout(60)
got = b""
while b"hi" not in got:
    more = peer.recv(64)
    if not more:
        break
    got += more
peer.sendall(b"Hello from the peer\r\n")
status = proc.wait(120)
err = proc.stderr.read().decode()
if b"hi" not in got or status != 0 or "other than it found them" in err:
    print("FAIL: peer got %r, exit status %d: %s" % (got, status, err))
    sys.exit(1)
if "left hooked at exit" in open(work + "/d", encoding="utf-8").read():
    print("FAIL: a vector left hooked:\n" + open(work + "/d", encoding="utf-8").read())
    sys.exit(1)
term = open(work + "/d.2", encoding="utf-8").read()
if "Hello from the peer" not in term or "Quillterm online..." not in term:
    print("FAIL: terminal screen:\n" + term)
    sys.exit(1)
PY
  same "$work/h.1" "$work/d.1"
  ;;
kerntest)
  # The kernel's tests as a DOS program: its closing line counts them.
  # Each case's name is on the screen while it runs ("run  NAME"), so a run that hangs or
  # ends without an exit code shows where; the runner's own messages say how it ended.
  dos --timeout 240 --screen-dump "$work/d"
  last=$(grep -av '^ *$' "$work/d" 2>/dev/null | tail -n 1 | sed 's/ *$//')
  if ! [[ $last =~ ^([0-9]+)\ passed,\ 0\ failed$ && ${BASH_REMATCH[1]} -gt 0 ]]; then
    if [[ -s $work/d ]]; then
      cat "$work/d"
      running=$(grep -aoP '^run  \K.*\S' "$work/d" | tail -n 1 || true)
      [[ -n $running ]] && echo "the case running when the program stopped: $running"
    else
      echo "(no final screen: the program did not end through its exit procedures)"
    fi
    echo "runner's messages:"
    cat "$work/dos.err"
    fail "closing line '$last' (exit status $status)"
  fi
  [[ $status -eq 0 ]] || fail "exit status $status: $(cat "$work/dos.err")"
  left_as_found "$work/d" "$work/dos.err"
  ;;
halttest)
  # A task ends the program (exit code 3) through the exit chain while another task gives
  # the processor away in a loop. At a steady speed every tick can meet that loop with the
  # kernel busy; the speeds are the runner's default and three at which that once
  # starved the sleepers. The runs go in parallel, each in an X server of its own.
  speeds=(20000 37000 50000 60000)
  # (DOSBox-X's pace is its own: the runner's default speed there.)
  [[ $emulator == dosbox-x ]] && speeds=(20000)
  for cycles in "${speeds[@]}"; do
    ( "$dosrun" "$name" --emulator "$emulator" --dos-build "$dos_build" --display none --cycles "$cycles" --timeout 60 \
        --screen-dump "$work/d$cycles" 2>"$work/err$cycles"
      echo $? >"$work/status$cycles" ) &
  done
  wait
  for cycles in "${speeds[@]}"; do
    status=$(cat "$work/status$cycles")
    [[ $status -eq 3 ]] ||
      { cat "$work/d$cycles"; fail "at $cycles cycles exit status $status, expected 3: $(cat "$work/err$cycles")"; }
    has 'exit chain ran with exit code 3' "$work/d$cycles"
    left_as_found "$work/d$cycles" "$work/err$cycles"
  done
  ;;
divtest)
  # A division by zero in a task: run-time error 200, through the exit chain.
  dos --timeout 60 --screen-dump "$work/d"
  [[ $status -eq 200 ]] || { cat "$work/d"; fail "exit status $status, expected 200: $(cat "$work/dos.err")"; }
  has 'exit chain ran with error 200' "$work/d"
  left_as_found "$work/d" "$work/dos.err"
  ;;
childend)
  # A task halts the program while the DOS task's child, DOSBox's command interpreter,
  # waits at its prompt: the child ends first, then the program with the task's code.
  dos --timeout 60 --screen-dump "$work/d"
  [[ $status -eq 4 ]] || { cat "$work/d"; fail "exit status $status, expected 4: $(cat "$work/dos.err")"; }
  has 'exit chain ran with exit code 4' "$work/d"
  if grep -aq "child ended first" "$work/d"; then fail "the DOS task's execute returned"; fi
  left_as_found "$work/d" "$work/dos.err"
  ;;
scrdump)
  # The screen DOSBox left (cleared) comes out as 25 blank lines, which leave it blank.
  dos --timeout 60 --screen-dump "$work/d"
  [[ $status -eq 0 ]] || fail "exit status $status: $(cat "$work/dos.err")"
  [[ $(grep -c . "$work/d") -eq 25 && -z $(tr -d ' \n' <"$work/d") ]] || { cat "$work/d"; fail "the screen is not blank"; }
  left_as_found "$work/d" "$work/dos.err"
  ;;
*) fail "no test for $name" ;;
esac
echo PASS
