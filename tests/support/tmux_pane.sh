# Shared by the terminal tests: a tmux server of the test's own (so that tests running
# side by side cannot disturb each other), a scratch folder, and waiting for a pane.
# Source it after setting `socket_name`; the session is named t.
command -v tmux >/dev/null || { echo "SKIP: no tmux"; exit 77; }
export LC_ALL=C.UTF-8
work=$(mktemp -d)
socket="$socket_name-$$"
tmx() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  echo "--- pane:"
  tmx capture-pane -p -t t 2>/dev/null
  exit 1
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
