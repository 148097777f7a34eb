#!/usr/bin/env bash
# How deep every stack of the eight programs goes, on both machines: the figures behind the
# stack sizes of docs/realpc.md ("Stacks and capacity").
#
#   bash scripts/stack-report.sh [PROGRAM...]      # all eight by default; about 3 minutes
#
# Builds the two trees with the stack depth measurement (-DOXBOW_STACK_REPORT=ON, in
# build-stacks/ and build-dos-stacks/), runs each program on the key script of its test on
# the virtual PC and in DOSBox, and prints one table per program: each stack's declared
# size, and on each machine the bytes of its counted block that were ever written and the
# "Stack free" figure the status report would show for that depth (bytes of the declared
# size). A stack whose free figure is below a tenth of its declared size is marked "LOW".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host_build=${STACKS_BUILD_DIR:-$root/build-stacks}
dos_build=${STACKS_DOS_BUILD_DIR:-$root/build-dos-stacks}
programs=("$@")
((${#programs[@]})) || programs=(prodcons windemo rscdemo queuedemo keydemo popdemo printdemo quillterm)

bash "$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$host_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXBOW_STACK_REPORT=ON >/dev/null
cmake --build "$host_build" -j"$(nproc)" --target "${programs[@]}" dosrun >&2
cmake -S "$root" -B "$dos_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/realpc-toolchain.cmake" \
  -DOXBOW_STACK_REPORT=ON >/dev/null
cmake --build "$dos_build" -j"$(nproc)" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

keys_for() {  # the key script each program's test types (tests/dosbox/program_test.sh)
  case $1 in
    queuedemo) echo 'a<Enter>b<Enter>c<Enter><Enter>b<Enter><Enter>' ;;
    keydemo) echo '<F10><NumLock>a<NumLock><RC-a><C-a><hold Ins>x<release Ins><ScrollLock><S-Esc><wait 1s><ScrollLock><Esc>' ;;
    prodcons) echo 'abc<C-s>0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!?<wait 1s><C-q><wait 1s><Esc>' ;;
    windemo) echo '<wait 3s>x' ;;
    popdemo) echo '<wait 2s><F10><wait 3s><S-Esc><F10><wait 1s>exit<Enter>' ;;
    printdemo) echo '<wait 3s>' ;;
    quillterm) echo '<Tab><Tab><Down><wait 500ms><F1><wait 1s>hi there<wait 2s><A-x><wait 500ms><Esc>' ;;
    *) echo '' ;;
  esac
}

# run MACHINE PROGRAM OUTPUT: the program's own output, the report among it.
run() {
  local machine=$1 name=$2 out=$3 keys timeout=60 serial=() peer=""
  keys=$(keys_for "$name")
  [[ $name == printdemo ]] && timeout=6
  if [[ $name == quillterm ]]; then
    # A peer on the loopback that answers each line: the terminal's display task works.
    peer=$(mktemp -u "$work/peer.XXXX")
    /usr/bin/python3 - "$peer" <<'PY' &
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
open(sys.argv[1], "w").write(str(server.getsockname()[1]))
server.settimeout(90)
try:
    peer, _ = server.accept()
    peer.settimeout(30)
    while True:
        got = peer.recv(64)
        if not got:
            break
        peer.sendall(b"Hello from the peer\r\n")
except OSError:
    pass
PY
    for _ in $(seq 50); do [[ -s $peer ]] && break; sleep 0.1; done
    serial=(--serial1 "tcp:127.0.0.1:$(cat "$peer")")
  fi
  if [[ $machine == virtual ]]; then
    [[ $name == printdemo ]] && serial=(--printer none)
    COMSPEC=/bin/dash "$host_build/demos/$name/$name" --display none --key-interval 40 --timeout "$timeout" \
      --keys "$keys" --screen-dump "$out" "${serial[@]}" >/dev/null 2>&1 || true
  else
    "$host_build/dosrun/dosrun" "$name" --dos-build "$dos_build" --display none --key-interval 40 \
      --timeout "$((timeout * 2))" --keys "$keys" --screen-dump "$out" "${serial[@]}" >/dev/null 2>&1 || true
  fi
  wait 2>/dev/null || true
}

for name in "${programs[@]}"; do
  run virtual "$name" "$work/$name.virtual"
  run real "$name" "$work/$name.real"
  /usr/bin/python3 - "$name" "$work/$name.virtual" "$work/$name.real" <<'PY'
import re, sys
name, virtual, real = sys.argv[1:4]
line = re.compile(r"stack (\w+) (\d+) declared (\d+) counted (\d+) deepest (\d+) free (-?\d+)")
def read(path):
    found = {}
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return found
    for m in line.finditer(text):
        kind, number, declared, counted, deepest, free = m.groups()
        found[(kind, int(number), int(declared))] = (int(counted), int(deepest), int(free))
    return found
v, r = read(virtual), read(real)
print(f"\n{name}")
print(f"{'stack':<14}{'declared':>9}  {'virtual PC: used / counted, free':>34}  {'real PC: used / counted, free':>31}")
for key in sorted(set(v) | set(r), key=lambda k: (k[0] != "task", k[1], k[0])):
    kind, number, declared = key
    label = f"task {number}" if kind == "task" else kind
    cells = []
    for figures in (v.get(key), r.get(key)):
        if figures is None:
            cells.append("-")
            continue
        counted, deepest, free = figures
        low = "  LOW" if free < declared // 10 else ""
        cells.append(f"{deepest} / {counted}, {free}{low}")
    print(f"{label:<14}{declared:>9}  {cells[0]:>34}  {cells[1]:>31}")
if not v or not r:
    print("  (no report from " + " and ".join(m for m, d in (("the virtual PC", v), ("the real PC", r)) if not d) + ")")
PY
done
