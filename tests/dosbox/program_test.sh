#!/usr/bin/env bash
# One program's DOS executable in DOSBox, headless on a key script, its screens checked
# against the hosted build's screens for the same script wherever the screen does not
# depend on timing (and for the kernel test program, its closing line).
# Usage: program_test.sh NAME DOSRUN HOSTED-EXECUTABLE|none DOS-BUILD-DIR
set -u
export LC_ALL=C.UTF-8
name=$1
dosrun=$2
hosted=$3
dos_build=$4
here=$(cd "$(dirname "$0")" && pwd)
kernel_tests=$here/../kernel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $name: $*"; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
has() { grep -aqP -- "$1" "$2" || { cat "$2"; fail "no line matching '$1' in $(basename "$2")"; }; }

"$dosrun" "$name" --dos-build "$dos_build" --which >"$work/which" 2>&1 || fail "$(cat "$work/which")"
for tool in dosbox Xvfb xdotool; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

dos() {  # OPTIONS...: the DOS program in DOSBox; the exit status is kept in $status
  "$dosrun" "$name" --dos-build "$dos_build" --display none --key-interval 40 "$@" 2>"$work/dos.err"
  status=$?
}
host() {  # OPTIONS...: the hosted program
  "$hosted" --display none --key-interval 40 "$@" 2>"$work/host.err"
  hstatus=$?
}
ended() {  # the DOS run ended with exit code 0
  [[ $status -eq 0 ]] || fail "DOS exit status $status: $(cat "$work/dos.err")"
  [[ $hstatus -eq 0 ]] || fail "hosted exit status $hstatus: $(cat "$work/host.err")"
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
  ;;
popdemo)
  # DOSBox's own command interpreter is the DOS task; EXIT ends it. The banner and the
  # status window's frame, header and task labels are the same as in the hosted build.
  keys='<wait 2s><F10><wait 2s><dump><F10><wait 1s>exit<Enter>'
  COMSPEC=/bin/dash host --timeout 30 --keys "$keys" --screen-dump "$work/h"
  dos --timeout 90 --keys "$keys" --screen-dump "$work/d"
  ended
  # (DOSBox's interpreter greets with a box of its own, narrower than the status window.)
  pattern='^(╔═{77}╗|╚═{77}╝|║ {16}No\.|║ {16}Turn off)'
  same "$work/h.1" "$work/d.1" lines
  labels() { grep -aoP '^║[A-Za-z ]+->   \d' || true; }
  same "$work/h.1" "$work/d.1" labels
  pattern='Oxbow Popup Unit Version|^ +─+ *$'
  same "$work/h" "$work/d" lines
  ;;
printdemo)
  # No printer in DOSBox: the spooler never empties and the program counts on with a mark
  # for each turn, as on a PC without a printer, until time ends the run; its screen fills
  # with marks as the hosted build's does with --printer none.
  host --timeout 4 --printer none --keys '<wait 2s><dump>' --screen-dump "$work/h"
  dos --timeout 8 --keys '<wait 2s><dump>' --screen-dump "$work/d"
  [[ $hstatus -eq 124 && $status -eq 124 ]] || fail "exit status $status (hosted $hstatus): $(cat "$work/dos.err")"
  for dump in "$work/h.1" "$work/d.1"; do
    marks=$(grep -ac '^+\{80\}$' "$dump")
    [[ $marks -ge 20 ]] || { cat "$dump"; fail "$(basename "$dump"): $marks full lines of marks"; }
  done
  ;;
quillterm)
  # The form the same as hosted; then terminal mode through the null modem to a peer on
  # the loopback: typed keys reach the peer, the peer's line reaches the screen.
  form='<Tab><Tab><Down><wait 500ms><dump>'
  host --timeout 30 --serial1 loopback --keys "$form<Esc>" --screen-dump "$work/h"
  hstatus_form=$hstatus
  [[ $hstatus_form -eq 0 ]] || fail "hosted exit status $hstatus_form: $(cat "$work/host.err")"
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
if b"hi" not in got or status != 0:
    print("FAIL: peer got %r, exit status %d: %s" % (got, status, err))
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
  ;;
halttest)
  # A task ends the program (exit code 3) through the exit chain while another task gives
  # the processor away in a loop. At a steady speed every tick can meet that loop with the
  # kernel busy; the speeds are the runner's default and three at which that once
  # starved the sleepers. The runs go in parallel, each in an X server of its own.
  speeds=(20000 37000 50000 60000)
  for cycles in "${speeds[@]}"; do
    ( "$dosrun" "$name" --dos-build "$dos_build" --display none --cycles "$cycles" --timeout 60 \
        --screen-dump "$work/d$cycles" 2>"$work/err$cycles"
      echo $? >"$work/status$cycles" ) &
  done
  wait
  for cycles in "${speeds[@]}"; do
    status=$(cat "$work/status$cycles")
    [[ $status -eq 3 ]] ||
      { cat "$work/d$cycles"; fail "at $cycles cycles exit status $status, expected 3: $(cat "$work/err$cycles")"; }
    has 'exit chain ran with exit code 3' "$work/d$cycles"
  done
  ;;
divtest)
  # A division by zero in a task: run-time error 200, through the exit chain.
  dos --timeout 60 --screen-dump "$work/d"
  [[ $status -eq 200 ]] || { cat "$work/d"; fail "exit status $status, expected 200: $(cat "$work/dos.err")"; }
  has 'exit chain ran with error 200' "$work/d"
  ;;
*) fail "no test for $name" ;;
esac
echo PASS
