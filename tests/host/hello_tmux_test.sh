#!/usr/bin/env bash
# The hello program in a real terminal (tmux): its screen drawn with the code page 437
# glyphs, keys typed in the terminal reaching it, and the terminal as it was once it ends.
set -u
hello=$1
command -v tmux >/dev/null || { echo "SKIP: no tmux"; exit 77; }
export LC_ALL=C.UTF-8
work=$(mktemp -d)
socket="oxbow-host-test-$$"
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
  for ((i = 0; i < 200; i++)); do
    tmx capture-pane -p -t t 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "the pane never showed: $1"
}

# The shell records the terminal's modes before and after the program.
cat >"$work/run.sh" <<SCRIPT
stty -a >"$work/stty.before"
"$hello" --display terminal --timeout 30
echo "exit=\$?"
stty -a >"$work/stty.after"
exec sleep 60
SCRIPT
tmx new-session -d -s t -x 100 -y 30 "bash $work/run.sh" || { echo "SKIP: tmux cannot start a session"; exit 77; }

await "Your name?"
pane=$(tmx capture-pane -p -t t)
grep -qF "Glyphs: │█☺ end" <<<"$pane" || fail "the glyphs are not code page 437's"
tmx send-keys -t t "Bob" Enter
await "Hello, Bob."
tmx send-keys -t t Up F1 C-s
await "key (19)"
pane=$(tmx capture-pane -p -t t)
grep -qF "extended 72" <<<"$pane" || fail "Up did not arrive as scan code 72"
grep -qF "extended 59" <<<"$pane" || fail "F1 did not arrive as scan code 59"
# The substitute prefix, then a key that has no terminal code of its own.
tmx send-keys -t t C-] e
await "key (27)"
tmx send-keys -t t 4
await "exit=4"

[[ -s "$work/stty.after" ]] || fail "no terminal modes after the program"
diff "$work/stty.before" "$work/stty.after" >/dev/null || {
  diff "$work/stty.before" "$work/stty.after"
  fail "the terminal's modes were not restored"
}
pane=$(tmx capture-pane -p -t t)
grep -qF "Press keys" <<<"$pane" && fail "the PC's screen is still shown after the end"
echo PASS
