#!/usr/bin/env bash
# The runner against the probe, a plain DOS program that knows nothing of the runner, in
# one emulator: bad options refused before anything runs, every kind of key reaching the
# program as its BIOS code, dumps, the exit code of every way a DOS program ends, a vector
# left set said, keys held back until the program reads, the printer's answers, the
# timeout, the serial port (DOSBox: through both kinds of TCP relay; DOSBox-X: into a
# file), and parallel runs keeping their own keys. The keys and exit codes are checked for
# both builds of the probe: a .COM, and an .EXE whose code segment is not its data segment.
# Usage: runner_test.sh DOSRUN PROBE.COM PROBE.EXE [dosbox|dosbox-x]
set -u
export LC_ALL=C.UTF-8
dosrun=$1
probe=$2
probe_exe=$3
emulator=${4:-dosbox}
name=DOSBox
[[ $emulator == dosbox-x ]] && name=DOSBox-X
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
fail() { echo "FAIL: $*"; exit 1; }
has() { grep -aqP -- "$1" "$2" || { cat "$2"; fail "no line matching '$1' in $(basename "$2")"; }; }

# Refusals: exit code 2 and a message that says what the emulator cannot do (no emulator
# needed).
refusals() {  # lines of MESSAGE|ARGS
  while IFS='|' read -r message args; do
    [[ -z $args ]] && continue
    eval "set -- $args"
    "$dosrun" "$@" >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 2 ]] || fail "$args: exit status $status, not 2"
    grep -qF -- "$message" "$work/err" || fail "$args: no '$message' in: $(cat "$work/err")"
  done
}
if [[ $emulator == dosbox ]]; then
  refusals <<LIST
DOSBox has no printer port|$probe --display none --printer file:page.prn
DOSBox's serial port is a TCP null modem|$probe --display none --serial1 pty
DOSBox's serial port is a TCP null modem|$probe --display none --serial1 file:com1.txt
expected tcp:HOST:PORT with a port of 1..65535|$probe --display none --serial2 tcp:localhost:0
DOSBox shows the program's output only on its screen|$probe --display none --transcript t.txt
needs a terminal on standard input and output|$probe --display terminal
<paper-out>: DOSBox has no printer port|$probe --display none --keys 'a<paper-out>'
<dump> needs --screen-dump FILE|$probe --display none --keys 'a<dump>'
key script 1:2: unknown key <Entr>|$probe --display none --keys 'a<Entr>'
unknown program 'nosuch'|nosuch --display none
no such file|$work/NOSUCH.EXE --display none
--emulator: dosbox-y not in|$probe --emulator dosbox-y
LIST
  for tool in dosbox Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
else
  x="--emulator dosbox-x"
  refusals <<LIST
DOSBox-X's printer port is always ready and takes every byte at once|$probe $x --printer file:p.prn,paper-out
DOSBox-X's printer port is always ready and takes every byte at once|$probe $x --printer file:p.prn,cps=100
DOSBox-X's printer port writes a file|$probe $x --printer cmd:lp
--printer file:: expected file:PATH|$probe $x --printer file:
--printer: cannot write $work/no/such/p.prn|$probe $x --printer file:$work/no/such/p.prn
<paper-out>: DOSBox-X's printer port is always ready|$probe $x --keys 'a<paper-out>'
DOSBox-X runs here without a network|$probe $x --serial1 tcp:127.0.0.1:5000
DOSBox-X's serial port only sends, into a file|$probe $x --serial2 pty
DOSBox-X runs headless here|$probe $x --display window
DOSBox-X shows the program's output only on its screen|$probe $x --transcript t.txt
LIST
  command -v node >/dev/null || { echo "SKIP: node is not installed"; exit 77; }
  [[ -f $(dirname "$0")/../../.cache/emulators/node_modules/emulators/dist/emulators.js ]] ||
    { echo "SKIP: the npm package emulators is not installed (bash scripts/install-deps.sh)"; exit 77; }
fi
dos() { local program=$1; shift; "$dosrun" "$program" --emulator "$emulator" "$@"; }
run() { dos "$probe" --display none --timeout 60 "$@"; }

# Keys of every kind, each as the BIOS delivers it (16h function 10h): letters, a function
# key, a grey key, Shift-Esc, Ctrl and Alt strokes, Insert held long enough to repeat, right
# Ctrl with a grey key, Shift-Tab, a shifted character; Scroll Lock toggles and types nothing.
# Then the exit code, the program's own (DOS keeps its low byte).
keys_and_exit_codes() {  # PROGRAM
  local program=$1 name keys codes inserts status dump line code
  name=$(basename "$program")
  keys='ab<F1><Up><dump><S-Esc><C-s><A-x><ScrollLock><hold Ins><wait 700ms><release Ins>x<RC-Left><S-Tab>~<Enter>'
  dos "$program" --display none --timeout 60 --keys "$keys" --key-interval 20 --screen-dump "$work/keys" \
    2>"$work/err"
  status=$?
  codes=$(grep -ao '^[0-9A-F ]*$' "$work/keys" | tr -s ' \n' ' ')
  [[ $codes =~ ^\ ?1E61\ 3062\ 3B00\ 48E0\ 011B\ 1F13\ 2D00\ (52E0\ ){2,}2D78\ 73E0\ 0F00\ 297E\ ?$ ]] ||
    { cat "$work/keys"; fail "$name: keys arrived as: $codes"; }
  inserts=$(grep -o 52E0 <<<"$codes" | wc -l)
  [[ $status -eq $((11 + inserts)) ]] || fail "$name: exit status $status for $((11 + inserts)) keys ($(cat "$work/err"))"
  # The dump holds what came before it, and code page 437 glyphs in 25 lines of 80.
  has '^1E61 3062 3B00 48E0 +$' "$work/keys.1"
  has '^Oxbow probe: keys as 16h codes, Enter ends ☺── +$' "$work/keys.1"
  for dump in "$work/keys" "$work/keys.1"; do
    [[ $(wc -l <"$dump") -eq 25 ]] || fail "$dump has $(wc -l <"$dump") lines"
    while IFS= read -r line; do
      [[ ${#line} -eq 80 ]] || fail "$dump has a line of ${#line} characters: '$line'"
    done <"$dump"
  done
  has '^end +$' "$work/keys"
  for code in 0 42 255 300; do
    dos "$program" --display none --timeout 60 -- "$code" 2>"$work/err"
    status=$?
    [[ $status -eq $((code & 255)) ]] || fail "$name: exit code $code came back as $status ($(cat "$work/err"))"
    [[ ! -s $work/err ]] || fail "$name $code: the runner said: $(cat "$work/err")"
  done
}
keys_and_exit_codes "$probe"
keys_and_exit_codes "$probe_exe"

# Every way a DOS program ends gives its exit code, from DOS (21h 4Dh) once it has ended:
# interrupt 20h and 21h 00h (the .COM: they take CS as the PSP), staying resident, and a
# program whose child ended before it (the child's code is not the program's).
while IFS='|' read -r program mode expected said; do
  [[ -z $mode ]] && continue
  dos "$program" --display none --timeout 60 -- "$mode" 2>"$work/err"
  status=$?
  [[ $status -eq $expected ]] || fail "$mode: exit status $status, expected $expected ($(cat "$work/err"))"
  if [[ -n $said ]]; then
    grep -qF -- "$said" "$work/err" || fail "$mode: no '$said' in: $(cat "$work/err")"
  elif [[ -s $work/err ]]; then
    fail "$mode: the runner said: $(cat "$work/err")"
  fi
done <<LIST
$probe|Z|0|
$probe|O|0|
$probe|R|7|ended staying resident
$probe_exe|R|7|ended staying resident
$probe|C|5|child ended with 09
$probe_exe|C|5|child ended with 09
$probe|V|0|left 1 interrupt vector other than it found them: 66h
$probe_exe|V|0|left 1 interrupt vector other than it found them: 66h
LIST
grep -qP '66h F000:[0-9A-F]{4} -> [0-9A-F]{4}:0100;' "$work/err" || fail "vector 66h: $(cat "$work/err")"

# Waits and dumps run from the program's start; keys wait for its first keyboard read: a
# program that throws away what was typed before it reads still gets every key, and so
# does one that first looks from inside DOS (the signal waits for DOS's idle call).
for mode in F B; do
  dos "$probe" --display none --timeout 60 --keys '<dump>ab<Enter>' --screen-dump "$work/early" -- "$mode" 2>"$work/err"
  status=$?
  [[ $status -eq 2 ]] || { cat "$work/early"; fail "$mode: keys before the first read: exit status $status ($(cat "$work/err"))"; }
  has '^1E61 3062 +$' "$work/early"
  [[ -s $work/early.1 ]] || fail "$mode: no dump before the program's first keyboard read"
done
# A program that never reads the keyboard gets no keys, and the runner says so.
dos "$probe" --display none --timeout 60 --keys 'ab' -- 7 2>"$work/err"
status=$?
[[ $status -eq 7 ]] || fail "keys for a program that reads none: exit status $status ($(cat "$work/err"))"
grep -q 'PROBE.COM ended without reading the keyboard: the script.s keys were not typed' "$work/err" ||
  fail "keys never typed: $(cat "$work/err")"
# Keys read through DOS, which reads them through 16h for the program.
dos "$probe" --display none --timeout 60 --keys 'ab<Enter>' --screen-dump "$work/dos" -- D 2>"$work/err"
status=$?
[[ $status -eq 2 ]] || { cat "$work/dos"; fail "keys through DOS: exit status $status ($(cat "$work/err"))"; }
has '^keys through DOS: 61 62 +$' "$work/dos"

if [[ $emulator == dosbox ]]; then
  # The printer is DOSBox's own BIOS's (no port, LPT1 absent from the BIOS data area): its
  # status says no error, initialising leaves AH alone, each byte times out at once.
  dos "$probe" --display none --timeout 60 --keys '<Enter>' --screen-dump "$work/printer" -- P 2>"$work/err"
  has '^printer 00 01 01 port 0000 +$' "$work/printer"
else
  # Without a printer DOSBox-X has no LPT1 either: its BIOS's status is 02h, initialising
  # times out, and a byte printed seems taken (AH = 00h). (With one, --printer file:, its
  # initialise call ends this build of the emulator: the probe does not make it there.)
  dos "$probe" --display none --timeout 60 --keys '<Enter>' --screen-dump "$work/printer" -- P 2>"$work/err"
  has '^printer 02 01 00 port 0000 +$' "$work/printer"
fi

# DOS cannot run an .EXE that asks for more memory than there is: said, exit code 1.
printf 'MZ\x20\x00\x01\x00\x00\x00\x02\x00\xff\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x1c\x00\x00\x00\x00\x00\x00\x00' >"$work/HUGE.EXE"
dos "$work/HUGE.EXE" --display none --timeout 60 2>"$work/err"
status=$?
[[ $status -eq 1 ]] || fail "HUGE.EXE: exit status $status"
grep -q 'DOS could not run HUGE.EXE: not enough memory' "$work/err" || fail "HUGE.EXE: $(cat "$work/err")"

# Time up: Ctrl-Break ends a program that heeds it, through its exit and with its screens;
# one deaf to it is stopped with the emulator. Both exit with 124 and say why.
while IFS='|' read -r mode said; do
  [[ -z $mode ]] && continue
  dos "$probe" --display none --timeout 2 --screen-dump "$work/late$mode" -- "$mode" 2>"$work/err"
  status=$?
  [[ $status -eq 124 ]] || fail "timeout of $mode: exit status $status"
  grep -q 'timed out after 2 seconds' "$work/err" || fail "timeout message: $(cat "$work/err")"
  grep -qF -- "$said" "$work/err" || fail "timeout of $mode: no '$said' in: $(cat "$work/err")"
done <<LIST
H|PROBE.COM ended on the Ctrl-Break with exit code 99
X|PROBE.COM did not end on the Ctrl-Break and was stopped with $name
LIST
has '^hanging +$' "$work/lateH"
# The one stopped with the emulator has no last screen of its own: its dump is the last
# screen the emulator showed, said as such.
has '^hanging +$' "$work/lateX"
grep -q "lateX holds the last screen $name showed (the program did not end)" "$work/err" ||
  fail "the stopped program's dump: $(cat "$work/err")"

if [[ $emulator == dosbox-x ]]; then
  # COM1 into a file: the probe's HELLO arrives; nothing can answer, so the probe waits
  # until it is stopped with the emulator, and what it sent is kept all the same.
  dos "$probe" --display none --timeout 2 --serial1 "file:$work/com1" -- S 2>"$work/err"
  status=$?
  [[ $status -eq 124 && $(cat "$work/com1") == $'HELLO\r' ]] ||
    { od -c "$work/com1"; fail "serial into a file: exit status $status ($(cat "$work/err"))"; }
else
# COM1 through the relays: a peer on the loopback that the program connects to, and a
# listener the peer connects to. The probe sends HELLO and echoes in upper case until '.'.
serial_case() {  # the peer's role: listen or connect
  /usr/bin/python3 - "$1" "$dosrun" "$probe" <<'PY'
import socket, subprocess, sys, time
role, dosrun, probe = sys.argv[1:]
def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); port = s.getsockname()[1]; s.close(); return port
port = free_port()
if role == "listen":
    server = socket.socket(); server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port)); server.listen(1)
    spec = "tcp:127.0.0.1:%d" % port
else:
    spec = "tcp-listen::%d" % port
proc = subprocess.Popen([dosrun, probe, "--display", "none", "--timeout", "60", "--serial1", spec, "--", "S"],
                        stderr=subprocess.PIPE)
if role == "listen":
    server.settimeout(30); peer, _ = server.accept()
else:
    deadline = time.time() + 30
    while True:
        try:
            peer = socket.create_connection(("127.0.0.1", port)); break
        except OSError:
            if time.time() > deadline: raise
            time.sleep(0.1)
peer.settimeout(30)
def receive(count):
    data = b""
    while len(data) < count:
        more = peer.recv(64)
        if not more: break
        data += more
    return data
got = receive(7)
peer.sendall(b"abc.")
echo = receive(4)
status = proc.wait(60)
err = proc.stderr.read().decode()
if got != b"HELLO\r\n" or echo != b"ABC." or status != 4:
    print("FAIL: %s: got %r, echo %r, exit %d, stderr %s" % (role, got, echo, status, err)); sys.exit(1)
PY
}
serial_case listen || fail "serial with the peer listening"
serial_case connect || fail "serial with the peer connecting"
# The listener takes only the address asked for: the loopback by default.
/usr/bin/python3 - "$dosrun" "$probe" <<'PY' || fail "listener address"
import socket, subprocess, sys, time
dosrun, probe = sys.argv[1:]
s = socket.socket(); s.bind(("127.0.0.1", 0)); port = s.getsockname()[1]; s.close()
proc = subprocess.Popen([dosrun, probe, "--display", "none", "--timeout", "20", "--serial1", "tcp-listen::%d" % port, "--", "H"],
                        stderr=subprocess.DEVNULL)
try:
    deadline = time.time() + 15
    while time.time() < deadline:
        with open("/proc/net/tcp") as f:
            rows = [l.split() for l in f.readlines()[1:]]
        listening = [r[1] for r in rows if r[3] == "0A" and int(r[1].split(":")[1], 16) == port]
        if listening: break
        time.sleep(0.1)
    if listening != ["0100007F:%04X" % port]:
        print("FAIL: listening on %r" % listening); sys.exit(1)
finally:
    proc.terminate(); proc.wait(20)
PY

# A window on the user's display (here an X server of the test's own) takes keys as well.
# Its number is one far above those the lowest-free choice of the runs' private servers
# takes (tests beside this one start, kill and clean up after such servers all the time).
number=$((10000 + RANDOM % 4000))
while [[ -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
display=:$number
# -noreset as a desktop's display: a server without clients resets itself, and a client that
# connects during the reset (DOSBox, right after the runner's own check of the display has
# gone) is turned away.
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
# It takes clients once it has started; on a loaded machine that and the first clients can
# take seconds each.
connected=0
for _ in $(seq 300); do
  DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && { connected=1; break; }
  sleep 0.1
done
((connected)) || { kill "$xvfb"; fail "window: no client got into the test's X server $display in 30 s"; }
DISPLAY=$display "$dosrun" "$probe" --timeout 60 --keys 'ab<Enter>' 2>"$work/err"
status=$?
kill "$xvfb"
wait "$xvfb" 2>/dev/null
[[ $status -eq 2 ]] || fail "window: exit status $status ($(cat "$work/err"))"
fi

# Parallel runs (under DOSBox each with a private X server): every run gets its own keys only.
for n in 1 2 3 4; do
  letters=$(printf 'abcd' | cut -c1-"$n")
  run --keys "${letters}<Enter>" --screen-dump "$work/par$n" 2>"$work/par$n.err" &
  pids[n]=$!
done
for n in 1 2 3 4; do
  wait "${pids[n]}"
  status=$?
  [[ $status -eq $n ]] || fail "parallel run $n: exit status $status ($(cat "$work/par$n.err"))"
done
has '^1E61 3062 2E63 2064 +$' "$work/par4"
has '^1E61 +$' "$work/par1"
echo PASS
