#!/usr/bin/env bash
# The DOSBox runner against the probe: bad options refused before anything runs, every
# kind of key reaching the program as its BIOS code, dumps, exit codes, the timeout, the
# serial port through both kinds of TCP relay, and parallel runs keeping their own keys.
# The keys and exit codes are checked for both builds of the probe: a .COM, and an .EXE
# whose code segment is not its data segment.
# Usage: runner_test.sh DOSRUN PROBE.COM PROBE.EXE
set -u
export LC_ALL=C.UTF-8
dosrun=$1
probe=$2
probe_exe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
fail() { echo "FAIL: $*"; exit 1; }
has() { grep -aqP -- "$1" "$2" || { cat "$2"; fail "no line matching '$1' in $(basename "$2")"; }; }

# Refusals: exit code 2 and a message that says what DOSBox cannot do (no DOSBox needed).
while IFS='|' read -r message args; do
  [[ -z $args ]] && continue
  eval "set -- $args"
  "$dosrun" "$@" >"$work/out" 2>"$work/err"
  status=$?
  [[ $status -eq 2 ]] || fail "$args: exit status $status, not 2"
  grep -qF -- "$message" "$work/err" || fail "$args: no '$message' in: $(cat "$work/err")"
done <<LIST
DOSBox has no printer port|$probe --display none --printer file:page.prn
DOSBox's serial port is a TCP null modem|$probe --display none --serial1 pty
expected tcp:HOST:PORT with a port of 1..65535|$probe --display none --serial2 tcp:localhost:0
DOSBox shows the program's output only on its screen|$probe --display none --transcript t.txt
DOSBox draws in a window of its own|$probe --display terminal
<paper-out>: DOSBox has no printer port|$probe --display none --keys 'a<paper-out>'
<dump> needs --screen-dump FILE|$probe --display none --keys 'a<dump>'
key script 1:2: unknown key <Entr>|$probe --display none --keys 'a<Entr>'
unknown program 'nosuch'|nosuch --display none
no such file|$work/NOSUCH.EXE --display none
LIST

for tool in dosbox Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
run() { "$dosrun" "$probe" --display none --timeout 60 "$@"; }

# Keys of every kind, each as the BIOS delivers it (16h function 10h): letters, a function
# key, a grey key, Shift-Esc, Ctrl and Alt strokes, Insert held long enough to repeat, right
# Ctrl with a grey key, Shift-Tab, a shifted character; Scroll Lock toggles and types nothing.
# Then the exit code, the program's own (DOS keeps its low byte).
keys_and_exit_codes() {  # PROGRAM
  local program=$1 name keys codes inserts status dump line code
  name=$(basename "$program")
  keys='ab<F1><Up><dump><S-Esc><C-s><A-x><ScrollLock><hold Ins><wait 700ms><release Ins>x<RC-Left><S-Tab>~<Enter>'
  "$dosrun" "$program" --display none --timeout 60 --keys "$keys" --key-interval 20 --screen-dump "$work/keys" \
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
    "$dosrun" "$program" --display none --timeout 60 -- "$code" 2>"$work/err"
    status=$?
    [[ $status -eq $((code & 255)) ]] || fail "$name: exit code $code came back as $status ($(cat "$work/err"))"
  done
}
keys_and_exit_codes "$probe"
keys_and_exit_codes "$probe_exe"

# Time up: Ctrl-Break ends a program that heeds it, through its exit and with its screens;
# one deaf to it is stopped with DOSBox. Both exit with 124 and say why.
for mode in H X; do
  "$dosrun" "$probe" --display none --timeout 2 --screen-dump "$work/late$mode" -- "$mode" 2>"$work/err"
  status=$?
  [[ $status -eq 124 ]] || fail "timeout of $mode: exit status $status"
  grep -q 'timed out after 2 seconds' "$work/err" || fail "timeout message: $(cat "$work/err")"
done
has '^hanging +$' "$work/lateH"
[[ ! -s $work/lateX ]] || fail "a screen of a program stopped with DOSBox"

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
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
# The display's number is there once its line is whole; a busy machine may take a while.
for _ in $(seq 300); do [[ $(wc -l <"$work/display") -ge 1 ]] && break; sleep 0.1; done
[[ $(wc -l <"$work/display") -ge 1 ]] || fail "window: the X server gave no display"
DISPLAY=:$(head -n 1 "$work/display") "$dosrun" "$probe" --timeout 60 --keys 'ab<Enter>' 2>"$work/err"
status=$?
kill "$xvfb"
wait "$xvfb" 2>/dev/null
[[ $status -eq 2 ]] || fail "window: exit status $status ($(cat "$work/err"))"

# Parallel runs, each with a private X server: every run gets its own keys only.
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
