#!/usr/bin/env bash
# The hello program in a real terminal (tmux): its screen drawn with the code page 437
# glyphs, keys typed in the terminal reaching it, and the terminal as it was once it ends.
set -u
hello=$1
socket_name=oxbow-host-test
source "$(dirname "$0")/../support/tmux_pane.sh"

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
