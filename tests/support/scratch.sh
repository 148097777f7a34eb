#!/usr/bin/env bash
# The suite's temporary folder, set up before every test and cleaned after the last:
#   scratch.sh start|end FOLDER
# Every test runs with TMPDIR=FOLDER (tests/CMakeLists.txt), and what it starts inherits it,
# a daemon that left its session (a tmux server) included. A test that ctest's timeout or
# someone else killed cannot clean up after itself: whatever still runs with its TMPDIR
# inside FOLDER is ended here, and the folder goes. At the start the same is done for what
# an earlier run that was itself killed left behind; then the folder is made anew.
set -u
what=$1
folder=$2
[[ -n $folder && $folder == /*/* ]] || { echo "scratch.sh: refusing folder '$folder'"; exit 2; }

# This script and its ancestors (ctest, a shell) carry the folder too.
spared=" $$ "
p=$$
while [[ $p -gt 1 ]]; do
  p=$(awk '{print $4}' "/proc/$p/stat" 2>/dev/null) || break
  [[ -n $p ]] || break
  spared+="$p "
done

# Processes whose TMPDIR is the folder or lies inside it.
leftovers() {
  local file pid
  for file in $(grep -lzF "TMPDIR=$folder" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [[ $spared == *" $pid "* ]] && continue
    { tr '\0' '\n' <"$file"; } 2>/dev/null |
      awk -v f="TMPDIR=$folder" '$0 == f || index($0, f "/") == 1 {found = 1} END {exit !found}' && echo "$pid"
  done
}

ended=0
for round in 1 2 3 4 5; do
  pids=$(leftovers)
  [[ -z $pids ]] && break
  for pid in $pids; do
    [[ $round == 1 ]] && echo "ending a leftover of the suite: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | head -c 120)"
    kill -KILL "$pid" 2>/dev/null && ended=$((ended + 1))
  done
  sleep 0.2
done
rm -rf "$folder"
[[ $what == start ]] && mkdir -p "$folder"
echo "$what: $ended leftover processes ended, $folder $([[ $what == start ]] && echo made || echo removed)"
exit 0
