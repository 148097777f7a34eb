#!/usr/bin/env bash
# Build the comparison benchmark (Release), run every family in a process of its own and
# print a table of Oxbow's figures beside their host baselines.
#
#   bash scripts/bench.sh                 # the full run: serial 30 s, idle 10 s
# Each row shows its goal and whether this run met it; the programs' idle rows run prodcons,
# popdemo and keydemo headless, waiting for a key.
#   bash scripts/bench.sh --quick         # serial 5 s, idle 3 s, shorter micro-benchmarks
#   bash scripts/bench.sh --markdown FILE # also write the table and the machine as Markdown
#
# A booted virtual PC and the kernel's tables exist once per process, and some families
# leave tasks or timer entries behind, hence one process per family.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
markdown=""
while (($#)); do
  case "$1" in
    --quick) quick=1 ;;
    --markdown) markdown="${2:?--markdown needs a file}"; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "bench.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift
done

build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target oxbow_bench prodcons popdemo keydemo dosrun \
  --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >&2
program="$build/bench/compare/oxbow_bench"
# The real PC's rows: KERNBNCH.EXE of the DOS build in DOSBox at a fixed speed, where a
# BIOS tick is a fixed number of instructions.
dos_build=${BENCH_DOS_BUILD_DIR:-build-dos}
dos_cycles=20000
bash scripts/build-dos.sh "$dos_build" >&2

serial_seconds=30
idle_seconds=10
min_time=0.5
if ((quick)); then
  serial_seconds=5
  idle_seconds=3
  min_time=0.1
fi

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# run NAME ROUNDS FILTER [OPTIONS...]: one family in ROUNDS processes, each one's JSON in
# $results/NAME.N.json. Figures differ more from one process to the next (where the
# host puts it) than within one, so the short families run three times and the table
# takes the median.
run() {
  local name=$1 rounds=$2 filter=$3
  shift 3
  for ((round = 1; round <= rounds; ++round)); do
    echo "== $name ($round/$rounds)" >&2
    "$program" --benchmark_filter="$filter" --benchmark_min_time="$min_time" \
      --benchmark_format=console --benchmark_out_format=json \
      --benchmark_out="$results/$name.$round.json" "$@" >&2
  done
}

run handoff 3 'HandOff'
run switch 3 'ThereAndBack'
run pipe 3 'TaskToTaskPipe|LinuxPipe'
run tick_entries 3 'TickWithTimerEntries' --timer deterministic
run tick_watches 3 'TickWithWatches' --timer deterministic
run preemption 1 'TimerPreemption'
run idle 1 'IdleProgram|HostTickingThread' --idle-seconds "$idle_seconds"
run serial9 1 'SerialBothWays/reader:9' --serial1 pty --serial-seconds "$serial_seconds"
run serial6 1 'SerialBothWays/reader:6' --serial1 pty --serial-seconds "$serial_seconds"

echo "== real PC (KERNBNCH.EXE in DOSBox, cycles=$dos_cycles)" >&2
"$build/dosrun/dosrun" "$dos_build/bench/KERNBNCH.EXE" --display none --cycles "$dos_cycles" \
  --timeout 120 --screen-dump "$results/kernbnch.screen" >&2
grep -a . "$results/kernbnch.screen" >&2

/usr/bin/env python3 - "$results" "$markdown" "$program" "$build" "$idle_seconds" "$dos_cycles" <<'EOF'
import json, os, platform, resource, subprocess, sys, time

results, markdown, program, build, idle_seconds, dos_cycles = sys.argv[1:7]
idle_seconds = float(idle_seconds)
import statistics
runs = {}
for name in sorted(os.listdir(results)):
    if not name.endswith(".json"):
        continue
    with open(os.path.join(results, name)) as f:
        for b in json.load(f)["benchmarks"]:
            runs.setdefault(b["name"], []).append(b)

# One result per benchmark: each figure the median over its processes.
def median_of(samples):
    merged = dict(samples[0])
    for key, value in samples[0].items():
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            merged[key] = statistics.median(s[key] for s in samples)
    merged["error_occurred"] = any(s.get("error_occurred") for s in samples)
    return merged

bench = {name: median_of(samples) for name, samples in runs.items()}

scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}

def find(prefix):
    for name, b in bench.items():
        if name.startswith(prefix):
            if b.get("error_occurred"):
                sys.exit(f"bench.sh: {name}: {b.get('error_message')}")
            return b
    sys.exit(f"bench.sh: no result for {prefix}")

def ns(prefix):
    b = find(prefix)
    return b["real_time"] * scale[b["time_unit"]]

def counter(prefix, key):
    return find(prefix)[key]

rows = []  # what, Oxbow, baseline name, baseline, ratio, goal text, met (None: no goal)
def row(what, ours, base_name, base, ratio, goal="", met=None):
    rows.append((what, ours, base_name, base, ratio, goal, met))

def at_most(limit):
    return lambda r: r is not None and r <= limit

def time_row(what, ours_ns, base_name, base_ns, goal="", check=None):
    r = ours_ns / base_ns
    row(what, f"{ours_ns:.0f} ns", base_name, f"{base_ns:.0f} ns", r, goal, check(r) if check else None)

def latency_row(what, ours_us, base_name, base_us, goal="", check=None):
    r = ours_us / base_us
    row(what, f"{ours_us:.1f} us", base_name, f"{base_us:.1f} us", r, goal, check(r) if check else None)

sem = ns("BM_SemaphoreHandOff")
time_row("semaphore hand-off, there and back", sem,
         "futex, 2 threads on 1 core", ns("BM_FutexHandOffPinned"), "<= 0.05", at_most(0.05))
time_row("semaphore hand-off, there and back", sem,
         "mutex + condvar, 2 threads on 1 core", ns("BM_CondVarHandOffPinned"))
time_row("Reschedule to a partner and back", ns("BM_RescheduleThereAndBack"),
         "Boost.Context fiber, there and back", ns("BM_BoostContextThereAndBack"), "<= 3", at_most(3))
pre = "BM_TimerPreemption"
latency_row("timer preemption, median", counter(pre, "p50_us"),
            "host timer signal round trip, median", counter(pre, "host_p50_us"), "<= 1.1", at_most(1.1))
latency_row("timer preemption, 99th percentile", counter(pre, "p99_us"),
            "host timer signal round trip, 99th pct", counter(pre, "host_p99_us"), "<= 1.1", at_most(1.1))
latency_row("  of which: to the kernel's IRQ 0 handler, median", counter(pre, "handler_p50_us"),
            "host timer signal round trip, median", counter(pre, "host_p50_us"))

def mbps(prefix):
    return find(prefix)["bytes_per_second"] / 1e6

pipe = mbps("BM_TaskToTaskPipe")
for pinned, label in ((0, "Linux pipe(2), 2 threads"), (1, "Linux pipe(2), 2 threads on 1 core")):
    base = mbps(f"BM_LinuxPipeBetweenThreads/pinned:{pinned}")
    goal, check = ("<= 0.33 (3x the rate)", at_most(1 / 3)) if pinned == 0 else ("", None)
    r = base / pipe
    row("pipe, 128-byte writes, task to task", f"{pipe:.0f} MB/s", label, f"{base:.0f} MB/s", r, goal,
        check(r) if check else None)

one = ns("BM_TickWithTimerEntries/1")
time_row("tick, 1000 pending timer entries", ns("BM_TickWithTimerEntries/1000"),
         "tick, 1 pending timer entry", one, "<= 1.1", at_most(1.1))
time_row("tick, 20 byte-change watches", ns("BM_TickWithWatches/20"),
         "tick, no watch", ns("BM_TickWithWatches/0"))

line = None
lost_total = 0
for reader in (9, 6):
    ser = f"BM_SerialBothWays/reader:{reader}"
    line = counter(ser, "line_bytes_per_s")
    for direction, label in (("in", "peer to program"), ("out", "program to peer")):
        rate = counter(ser, f"{direction}_bytes_per_s")
        row(f"serial 115200 baud, reader at {reader}, {label}", f"{rate:.0f} B/s", "the line's rate (8N1)",
            f"{line:.0f} B/s", line / rate)
    lost = counter(ser, "lost")
    lost_total += lost
    gaps = counter(ser, "in_damaged") + counter(ser, "out_damaged")
    row(f"serial, reader at {reader}: bytes lost", f"{lost:.0f} ({gaps:.0f} gaps)", "", "", None,
        "0", lost == 0 and gaps == 0)
    quiet, loaded = counter(ser, "quiet_counts_per_s"), counter(ser, "counts_per_s")
    row(f"serial, reader at {reader}: 8 counting tasks' progress under load", f"{loaded:.3g}/s",
        "with the line quiet", f"{quiet:.3g}/s", quiet / loaded if loaded else float("inf"))

idle = counter("BM_IdleProgram", "cpu_percent")
host = counter("BM_HostTickingThread", "cpu_percent")
row("idle kernel (main task asleep), host CPU", f"{idle:.3f} %", "thread waking at 18.2 Hz", f"{host:.3f} %",
    idle / host, "<= 1 %", idle <= 1.0)

# The demonstration programs waiting for a key, headless: host processor time of the whole
# process and its children over the wait, from the kernel's accounting of waited children.
def program_cpu_percent(name):
    exe = os.path.abspath(os.path.join(build, "demos", name, name))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run([exe, "--display", "none", "--keys", f"<wait {int(idle_seconds * 1000)}ms>",
                    "--timeout", str(int(idle_seconds) + 1)], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd="/tmp")
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return 100.0 * cpu / wall

for name in ("prodcons", "popdemo", "keydemo"):
    pct = program_cpu_percent(name)
    row(f"{name} waiting for a key, host CPU", f"{pct:.2f} %", "thread waking at 18.2 Hz", f"{host:.3f} %",
        pct / host, "<= 1 %", pct <= 1.0)

# The real PC: KERNBNCH's counts of rounds in a window of BIOS ticks. At a fixed speed of N
# instructions per emulated millisecond a BIOS tick (65536 counts of the 1193182 Hz timer)
# is N * 65536000 / 1193182 instructions.
screen = {}
with open(os.path.join(results, "kernbnch.screen"), encoding="utf-8") as f:
    for text in f:
        parts = text.split()
        if len(parts) == 2 and parts[1].isdigit():
            screen[parts[0]] = int(parts[1])
if "done" not in open(os.path.join(results, "kernbnch.screen"), encoding="utf-8").read():
    sys.exit("bench.sh: KERNBNCH.EXE did not finish")
window = screen["window"]
instructions = window * int(dos_cycles) * 65536000 / 1193182
loop = instructions / screen["loop"]
def per_round(key):
    return instructions / screen[key] - loop
def per_tick(key):  # seven extra ticks a BIOS tick at rate 8: what each cost the busy loop
    turn = instructions / screen[key + "1"]
    return (screen[key + "1"] - screen[key + "8"]) * turn / (7 * window)
real_pc = "real PC in DOSBox (cycles=" + dos_cycles + ")"
for what, figure, limit in (
        ("real PC: Reschedule to a partner and back", per_round("reschedule"), 200),
        ("real PC: semaphore hand-off, there and back", per_round("handoff"), 250),
        ("real PC: a tick with nothing to switch", per_tick("idle"), 150),
        ("real PC: timer interrupt to the next task's first instruction", per_tick("switch"), None)):
    row(what, f"{figure:.0f} instructions", real_pc, "", None,
        f"<= {limit} instructions" if limit else "", figure <= limit if limit else None)

def ratio_text(r):
    if r is None:
        return ""
    if r == float("inf"):
        return "inf"
    return f"{r:.2f}" if r < 100 else f"{r:.0f}"

def met_text(m):
    return "" if m is None else ("yes" if m else "NO")

headers = ("measure", "Oxbow", "baseline", "baseline figure", "ratio", "goal", "met")
table = [headers] + [(w, o, bn, b, ratio_text(r), g, met_text(m)) for w, o, bn, b, r, g, m in rows]
widths = [max(len(r[i]) for r in table) for i in range(len(headers))]
for i, r in enumerate(table):
    print("  ".join(c.ljust(widths[j]) for j, c in enumerate(r)).rstrip())
    if i == 0:
        print("  ".join("-" * w for w in widths))
print("\nratio: Oxbow's time (or cost) divided by the baseline's; below 1 Oxbow is faster.")
missed = [r[0].strip() for r in rows if r[6] is False]
if missed:
    print("goals not met: " + "; ".join(missed), file=sys.stderr)

if markdown:
    def cpu_model():
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
        return platform.processor()
    with open(markdown, "w") as out:
        out.write(f"Machine: {os.cpu_count()} cores (nproc {len(os.sched_getaffinity(0))}), "
                  f"{cpu_model()}, Linux {platform.release()}\n\n")
        out.write("| " + " | ".join(headers) + " |\n")
        out.write("|" + "|".join(["---"] * len(headers)) + "|\n")
        for r in table[1:]:
            out.write("| " + " | ".join(c if c else " " for c in r) + " |\n")
EOF
