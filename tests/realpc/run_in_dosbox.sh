#!/usr/bin/env bash
# Run one DOS program headless in DOSBox with its standard output kept, print that output
# and end with status 0 only when the program ended with the expected exit code (and its
# output has the expected line, when one is given).
#   run_in_dosbox.sh PROGRAM.EXE [SECONDS] [EXPECTED_EXIT_CODE] [EXPECTED_LINE]
set -euo pipefail
exe=$1
seconds=${2:-60}
expected=${3:-0}
line=${4:-}
name=$(basename "$exe" .EXE)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too
cp "$exe" "$dir/"
# IF ERRORLEVEL n means "n or more": the code is exact when it is n and not n + 1.
printf '@ECHO OFF\r\n%s > OUT.TXT\r\nIF ERRORLEVEL %d GOTO WRONG\r\nIF ERRORLEVEL %d GOTO RIGHT\r\nGOTO WRONG\r\n:RIGHT\r\nECHO OK > STATUS.TXT\r\n:WRONG\r\nEXIT\r\n' \
  "$name" $((expected + 1)) "$expected" > "$dir/RUN.BAT"
cat > "$dir/dosbox.conf" <<CONF
[sdl]
usescancodes=false
[dosbox]
machine=svga_s3
[cpu]
cycles=max
[serial]
serial1=disabled
serial2=disabled
CONF
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$seconds" \
  dosbox -conf "$dir/dosbox.conf" -c "mount c $dir" -c "c:" -c "RUN" >/dev/null 2>&1 || true
[[ -f $dir/OUT.TXT ]] && tr -d '\r' < "$dir/OUT.TXT"
grep -q OK "$dir/STATUS.TXT" 2>/dev/null || { echo "exit code is not $expected" >&2; exit 1; }
if [[ -n $line ]] && ! tr -d '\r' < "$dir/OUT.TXT" | grep -qxF "$line"; then
  echo "no line \"$line\" in the output" >&2
  exit 1
fi
