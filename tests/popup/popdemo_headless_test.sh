#!/usr/bin/env bash
# popdemo headless with dash as the command interpreter: a command typed at its prompt,
# the F10 status window with the five labelled tasks, EXIT, and the banner at the end;
# EXIT as the program asks for it ends bash and dash too.
set -u
export LC_ALL=C.UTF-8
popdemo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
fail() { echo "FAIL: $*"; exit 1; }
has() { grep -aqP -- "$1" "$2" || { cat "$2"; fail "no line matching '$1' in $(basename "$2")"; }; }
hasnt() { ! grep -aqP -- "$1" "$2" || { cat "$2"; fail "a line matching '$1' in $(basename "$2")"; }; }

script='<wait 1s>echo hello<Enter><wait 1s><dump><F10><wait 2s><dump><F10><wait 500ms>exit<Enter>'
COMSPEC=/bin/dash "$popdemo" --display none --keys "$script" --timeout 30 \
  --screen-dump "$work/screen" 2>"$work/stderr"
status=$?
[[ $status -eq 0 ]] || fail "exit status $status (stderr: $(cat "$work/stderr"))"

has '^               Oxbow Popup Unit Version 2\.5 *$' "$work/screen.1"
has 'echo hello *$' "$work/screen.1"
has '^hello *$' "$work/screen.1"

has '^╔═{77}╗ $' "$work/screen.2"
has '^║ {16}No\.  Status      Priority   Slice  Stack free  CPU     Excl\. ║ $' "$work/screen.2"
n=1
for label in 'Idle Loop    ->' 'DOS Task     ->' 'OxPopup Task ->' 'Status Task  ->' 'Hotkey Task  ->'; do
  has "^║$label   $n " "$work/screen.2"
  n=$((n + 1))
done
has '^║Status Task  ->   4   Running    Pri_Kernel' "$work/screen.2"
has '^║ {16}Turn off by pressing F10 again\. +║ $' "$work/screen.2"
has '^╚═{77}╝ $' "$work/screen.2"

# EXIT: the banner again, and nothing of the command interpreter's screen.
has '^               Oxbow Popup Unit Version 2\.5 *$' "$work/screen"
has '^                    ─{26} *$' "$work/screen"
hasnt 'hello' "$work/screen"
hasnt 'Turn off' "$work/screen"

# EXIT, in capitals as popdemo asks for it, ends a POSIX shell as it ends DOS's interpreter.
for shell in /bin/dash /bin/bash; do
  [[ -x $shell ]] || continue
  COMSPEC=$shell "$popdemo" --display none --keys '<wait 1s>EXIT<Enter>' --timeout 30 \
    --screen-dump "$work/exit" 2>"$work/stderr"
  status=$?
  [[ $status -eq 0 ]] || fail "EXIT with $shell: exit status $status (stderr: $(cat "$work/stderr"))"
  has '^               Oxbow Popup Unit Version 2\.5 *$' "$work/exit"
done

# A command interpreter that cannot start is said on standard error; the program still
# ends as it does, with exit code 0.
COMSPEC=/nonexistent/shell "$popdemo" --display none --timeout 10 2>"$work/stderr" >/dev/null
status=$?
[[ $status -eq 0 ]] || fail "missing COMSPEC program: exit status $status"
has "^DOS: cannot run '/nonexistent/shell': file not found \(DOS error 2\)$" "$work/stderr"

# An empty COMSPEC stays empty: the interpreter cannot start and the program ends at once.
COMSPEC= "$popdemo" --display none --timeout 10 --screen-dump "$work/empty" 2>"$work/stderr"
status=$?
[[ $status -eq 0 ]] || fail "empty COMSPEC: exit status $status"
has '^               Oxbow Popup Unit Version 2\.5 *$' "$work/empty"
hasnt 'This program demonstrates' "$work/empty"
exit 0
