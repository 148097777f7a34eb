# Shared by the terminal tests: a tmux server of the test's own (so that tests running
# side by side cannot disturb each other), a scratch folder, and waiting for a pane.
# Source it, then start the session with tmux_start; it is named t.
command -v tmux >/dev/null || { echo "SKIP: no tmux on PATH"; exit 77; }
export LC_ALL=C.UTF-8
# The pane's programs get the terminal type of a tmux pane; the server's own needs a known
# one too (an empty or unknown TERM where ctest runs must not decide the test).
export TERM=xterm-256color
# The socket lives in a short private folder in the temporary folder (the suite's own, which
# is cleaned even after a test that was killed): tmux refuses a socket folder that others
# can write (a shared TMUX_TMPDIR) and socket paths past about 100 bytes.
base=${TMPDIR:-/tmp}
((${#base} > 60)) && base=/tmp
work=$(mktemp -d "$base/oxbow-tmux.XXXXXX")
socket="$work/tmux.sock"
unset TMUX TMUX_TMPDIR
tmx() { tmux -S "$socket" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
fail() {
  echo "FAIL: $*"
  echo "--- pane:"
  tmx capture-pane -p -t t 2>/dev/null
  exit 1
}
# Start session t, COLUMNS x ROWS, running COMMAND; the test skips with tmux's own reason
# when no tmux server can run here.
tmux_start() {
  local columns=$1 rows=$2 command=$3 why
  tmx kill-session -t t 2>/dev/null
  if ! why=$(tmx new-session -d -s t -x "$columns" -y "$rows" "$command" 2>&1); then
    echo "SKIP: tmux cannot start a session: ${why:-no reason given}"
    exit 77
  fi
}
# Wait until the pane shows the text (the program runs at its own pace).
await() {
  local i
  for ((i = 0; i < 300; i++)); do
    tmx capture-pane -p -t t 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "the pane never showed: $1"
}
# Wait until the pane no longer shows the text.
await_gone() {
  local i
  for ((i = 0; i < 300; i++)); do
    tmx capture-pane -p -t t 2>/dev/null | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  fail "the pane still shows: $1"
}
# Whether the pane is in its alternate screen (1) or its normal one (0).
alternate_on() { tmx display-message -p -t t '#{alternate_on}'; }
# The process id of the job tests/support/foreground_job.py runs, from its CODE_FILE.pid.
job_pid() {
  local i
  for ((i = 0; i < 300; i++)); do
    [[ -s "$1.pid" ]] && { cat "$1.pid"; return 0; }
    sleep 0.05
  done
  fail "the job's process id never came ($1.pid)"
}
