#!/usr/bin/env bash
# The README's screens, from the programs' own --screen-dump:
#   bash scripts/readme-screens.sh            write them into README.md
#   bash scripts/readme-screens.sh --check    fail when README.md and the dumps differ
# Each screen sits in README.md between "<!-- screen NAME -->" and "<!-- /screen -->".
# Screens with counters that move with the host's speed (windemo's, popdemo's status,
# printdemo's fill level) are compared with their digits masked; the rest exactly.
# BUILD_DIR (default build) holds the built programs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build == /* ]] || build="$root/$build"
readme=${README:-$root/README.md}
check=false
[[ ${1:-} == --check ]] && check=true
export LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# NAME PROGRAM DUMP KEYS [OPTIONS...]: run PROGRAM headless with the key script and keep
# dump DUMP (a number: the script's <dump>; "last": the screen at the end) as NAME. The
# programs run side by side.
screen() {
  local name=$1 program=$2 dump=$3 keys=$4
  shift 4
  local file="$work/$name.dump"
  "$build/demos/$program/$program" --display none --timeout 60 --screen-dump "$work/$name" \
    --keys "$keys" "$@" >/dev/null 2>"$work/$name.err" || {
    echo "readme-screens: $program failed: $(cat "$work/$name.err")" >&2
    touch "$work/failed"
    return
  }
  if [[ $dump == last ]]; then cp "$work/$name" "$file"; else cp "$work/$name.$dump" "$file"; fi
  # Trailing blanks of each row and blank rows at the end show nothing.
  sed -E 's/ +$//' "$file" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$work/$name.txt"
}

screen prodcons prodcons 1 '<wait 500ms>Hello, world<wait 1500ms><dump><Esc>' &
# Each window counts a step at most a second apart: after 12 s all eight are full.
screen windemo windemo 1 '<wait 12s><dump>x' &
screen rscdemo rscdemo last '' &
screen queuedemo queuedemo 1 'apple<Enter>pear<Enter><Enter>pear<Enter><wait 500ms><dump><Enter>' &
screen keydemo keydemo 1 '<wait 300ms><F10><RC-a><wait 500ms><dump><Esc>' &
COMSPEC=/bin/sh screen popdemo popdemo 1 '<wait 1s><F10><wait 2500ms><dump><F10><wait 500ms>exit<Enter>' &
screen printdemo printdemo last '' --printer "file:$work/page.prn" &
screen quillterm-form quillterm 1 '<wait 500ms><dump><Esc>' --serial1 loopback &
screen quillterm-terminal quillterm 1 '<wait 500ms><F1><wait 500ms>Hello, line!<wait 500ms><dump><A-x><wait 300ms><Esc>' \
  --serial1 loopback &
wait
[[ -e "$work/failed" ]] && exit 1
masked=(windemo popdemo printdemo)

# The README with each screen's block replaced by the dump (a fenced block keeps its
# blank rows, leading ones too).
render() {
  awk -v dir="$work" '
    /^<!-- screen [a-z-]+ -->$/ {
      print; name = $3; print "```text"
      file = dir "/" name ".txt"
      while ((getline line < file) > 0) print line
      close(file); print "```"; skipping = 1; next
    }
    /^<!-- \/screen -->$/ { skipping = 0 }
    !skipping { print }
  ' "$readme"
}

render >"$work/README.new"
if ! $check; then
  cp "$work/README.new" "$readme"
  echo "readme-screens: $(basename "$readme") updated"
  exit 0
fi
mask() { sed -E 's/ *-?[0-9]+/ #/g' "$1"; }
grep -qE '^<!-- screen [a-z-]+ -->$' "$readme" || { echo "readme-screens: no screens in $readme" >&2; exit 1; }
status=0
for name in $(grep -oE '^<!-- screen [a-z-]+ -->$' "$readme" | awk '{print $3}'); do
  extract() { awk -v n="$name" '$0 == "<!-- screen " n " -->" {on = 1; next} /^<!-- \/screen -->$/ {on = 0} on' "$1" | sed '1d;$d'; }
  extract "$readme" >"$work/$name.readme"
  extract "$work/README.new" >"$work/$name.fresh"
  if [[ " ${masked[*]} " == *" $name "* ]]; then
    mask "$work/$name.readme" >"$work/$name.a"; mask "$work/$name.fresh" >"$work/$name.b"
  else
    cp "$work/$name.readme" "$work/$name.a"; cp "$work/$name.fresh" "$work/$name.b"
  fi
  if ! diff -u --label "README.md ($name)" --label "the dump ($name)" "$work/$name.a" "$work/$name.b"; then
    status=1
  fi
done
((status == 0)) && echo "readme-screens: README.md shows the programs' own screens"
((status == 0)) || echo "readme-screens: README.md and the dumps differ; run bash scripts/readme-screens.sh" >&2
exit $status
