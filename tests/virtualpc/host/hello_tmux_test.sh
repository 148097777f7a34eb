#!/usr/bin/env bash
# The hello program in a real terminal (tmux): its screen drawn with the code page 437
# glyphs, keys typed in the terminal reaching it, and the terminal as it was once it ends.
set -u
hello=$1
source "$(dirname "$0")/../../support/tmux_pane.sh"

# The shell records the terminal's modes before and after the program, which runs as the
# terminal's foreground job in a group of its own, so that its stop is not discarded (as it
# would be in the pane shell's own group, which has no parent in the session).
cat >"$work/run.sh" <<SCRIPT
stty -a >"$work/stty.before"
/usr/bin/python3 "$(cd "$(dirname "$0")/../../support" && pwd)/foreground_job.py" "$work/code" \
  "$hello" --display terminal --timeout 30
echo "\$(cat "$work/code")"
stty -a >"$work/stty.after"
exec sleep 60
SCRIPT
tmux_start 100 30 "bash $work/run.sh"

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

# Stopped (as by Ctrl-Z): the terminal as found, out of the alternate screen; continued:
# the whole screen drawn again and keys reaching the program.
tmx send-keys -t t z
for ((i = 0; i < 200; i++)); do [[ $(alternate_on) == 0 ]] && break; sleep 0.05; done
[[ $(alternate_on) == 0 ]] || fail "a stopped program kept the alternate screen"
tty=$(tmx display-message -p -t t '#{pane_tty}')
stty -a -F "$tty" >"$work/stty.stopped"
diff <(sed 1d "$work/stty.before") <(sed 1d "$work/stty.stopped") >/dev/null ||
  fail "a stopped program left the terminal's modes changed"
program=$(job_pid "$work/code")
[[ $(awk '{print $3}' "/proc/$program/stat") == T ]] || fail "the program did not stop"
tmx send-keys -t t x   # typed while stopped: the program reads it once continued
kill -CONT "$program"
await "Glyphs: │█☺ end"
[[ $(alternate_on) == 1 ]] || fail "a continued program did not take the alternate screen again"
await "key 'x' (120)"
tmx send-keys -t t 4
await "exit=4"

# The shell writes the modes just after it prints the exit code.
for _ in $(seq 100); do [[ -s "$work/stty.after" ]] && break; sleep 0.05; done
[[ -s "$work/stty.after" ]] || fail "no terminal modes after the program"
diff "$work/stty.before" "$work/stty.after" >/dev/null || {
  diff "$work/stty.before" "$work/stty.after"
  fail "the terminal's modes were not restored"
}
# The program's last screen stays, as on a PC, but in the terminal's normal screen, with
# the shell's lines after it.
[[ $(alternate_on) == 0 ]] || fail "the terminal is still in its alternate screen"
pane=$(tmx capture-pane -p -t t)
grep -qF "key '4' (52)" <<<"$pane" || fail "the program's last screen did not stay"
grep -qF "Glyphs: │█☺ end" <<<"$pane" || fail "the last screen lost its glyphs"
echo PASS
