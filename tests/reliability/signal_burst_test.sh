#!/usr/bin/env bash
# A burst of halting signals: the first one ends the program, every later one is taken as
# already seen. Ten rounds, side by side, each start a program with a transcript and a
# screen dump, wait until its keys are typed and its screen is dumped (FILE.1), then send
# it 20 signals of one kind a few milliseconds apart. Each round must end by itself with
# exit code 255 and nothing on standard error, its final dump and transcript those a single
# signal gives; and that single signal's run must show the exit chain run once and the
# screen as it was dumped before the signal.
# Usage: signal_burst_test.sh SIGNAL ENDING QUEUEDEMO PRODCONS KEYDEMO
set -u
# Job control: a background job of a shell without it starts with SIGINT and SIGQUIT
# ignored, and a signal ignored at the start stays ignored in the program. Each job also
# gets a process group of its own, which ends with it below.
set -m 2>/dev/null
signal=$1
programs=("$2" "$3" "$4" "$5")
export LC_ALL=C.UTF-8
work=$(mktemp -d)
pids=()
senders=()
cleanup() {
  local p
  for p in "${pids[@]}" "${senders[@]}"; do kill -KILL -- "-$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# What each program is typed before its screen is dumped; then it waits.
keys=('<wait 200ms><dump><wait 60s>'
      'one<Enter>two<Enter><dump><wait 60s>'
      'abc<wait 300ms><dump><wait 60s>'
      '<wait 300ms>ab<F10><wait 300ms><dump><wait 60s>')

# A dump is complete with its 25 lines.
dumped() { [[ -f $1 && $(wc -l <"$1") == 25 ]]; }

# start NAME PROGRAM-INDEX: the program, in the background of this shell (a subshell has no
# job control, so its background jobs would ignore SIGINT and SIGQUIT).
start() {
  local name=$1 index=$2
  OXBOW_ENDING=wait OXBOW_READY_FILE="$work/$name.ready" "${programs[$index]}" --display none --timeout 90 \
    --keys "${keys[$index]}" --transcript "$work/$name.t" --screen-dump "$work/$name.d" \
    >/dev/null 2>"$work/$name.err" &
  pids+=($!)
  names+=("$name")
}

# burst NAME PROGRAM-INDEX PID SIGNALS SPACING: once the program waits, the signals; a
# program still there 30 seconds later is marked as hung and killed.
burst() {
  local name=$1 index=$2 pid=$3 count=$4 spacing=$5 i
  # The ending program says when it waits; the demos wait once their keys are typed.
  for ((i = 0; i < 400; i++)); do
    dumped "$work/$name.d.1" && { ((index != 0)) || [[ -e $work/$name.ready ]]; } && break
    sleep 0.05
  done
  for ((i = 0; i < count; i++)); do
    kill -s "$signal" "$pid" 2>/dev/null
    sleep "$spacing"
  done
  for ((i = 0; i < 600; i++)); do kill -0 "$pid" 2>/dev/null || return; sleep 0.05; done
  touch "$work/$name.hung"
  kill -KILL "$pid" 2>/dev/null
}

# One reference run per program with a single signal, and ten rounds of 20; all at once.
pids=()
names=()
for index in 0 1 2 3; do start "reference$index" "$index"; done
for round in 0 1 2 3 4 5 6 7 8 9; do start "round$round" $((round % 4)); done
spacings=(0.001 0.002 0.005)
for i in "${!names[@]}"; do
  if ((i < 4)); then
    burst "${names[$i]}" "$i" "${pids[$i]}" 1 0 &
  else
    burst "${names[$i]}" $(((i - 4) % 4)) "${pids[$i]}" 20 "${spacings[(i - 4) % 3]}" &
  fi
  senders+=($!)
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}"
  code=$?
  [[ -e $work/${names[$i]}.hung ]] && code=hung
  echo "$code" >"$work/${names[$i]}.code"
done
wait "${senders[@]}"
pids=()
senders=()

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # NAME PROGRAM-INDEX
  local name=$1 index=$2 what
  what="$name (SIG$signal, $(basename "${programs[$index]}"))"
  [[ $(cat "$work/$name.code" 2>/dev/null) == 255 ]] ||
    fail "$what: exit code $(cat "$work/$name.code" 2>/dev/null), expected 255; stderr: $(head -c 300 "$work/$name.err")"
  [[ -s $work/$name.err ]] && fail "$what wrote to standard error: $(head -c 300 "$work/$name.err")"
  dumped "$work/$name.d" || fail "$what: the final dump has $(wc -c <"$work/$name.d") bytes"
  cmp -s "$work/$name.d" "$work/reference$index.d" || fail "$what: the final dump differs from a single signal's"
  [[ -s $work/$name.t ]] || fail "$what: the transcript is empty"
  cmp -s "$work/$name.t" "$work/reference$index.t" || fail "$what: the transcript differs from a single signal's"
}
for index in 0 1 2 3; do
  check "reference$index" "$index"
done
# The references themselves: what each program wrote before it waited, and (the ending
# program) that its exit procedure ran once, after the kernel's had put the timer back.
grep -q '^ready$' "$work/reference0.t" || fail "the ending program's transcript lacks its ready line"
grep -qx 'exit chain ran 1: timer standard, vector 08h restored, code 255' "$work/reference0.t" ||
  fail "the ending program's chain: $(grep 'exit chain' "$work/reference0.t")"
for index in 1 2 3; do
  cmp -s "$work/reference$index.d" "$work/reference$index.d.1" ||
    fail "$(basename "${programs[$index]}"): the final dump is not the screen dumped before the signal"
done
grep -q 'Please enter text: two' "$work/reference1.t" || fail "queuedemo's transcript lacks the typed lines"
grep -q 'Char=b Scan=48' "$work/reference3.t" || fail "keydemo's transcript lacks the typed keys"
for round in 0 1 2 3 4 5 6 7 8 9; do
  check "round$round" $((round % 4))
done

[[ $failures == 0 ]] && echo "PASS: SIG$signal, 10 rounds of 20"
exit $((failures > 0))
