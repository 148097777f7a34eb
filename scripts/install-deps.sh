#!/usr/bin/env bash
# Install the Debian packages Oxbow builds and tests with (skipped when all are present).
set -euo pipefail
packages=(
  build-essential cmake pkg-config clang
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libncurses-dev
  libboost-context-dev
  python3 python3-serial tmux dash picocom spin valgrind
  g++-multilib binutils
  dosbox xvfb xdotool
  nodejs
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
# DOSBox-X, for the processor check's test on an 8086 and a 286 (Debian's DOSBox emulates a
# 386 or later only): the npm package emulators, under Debian's node.
# (Debian's nodejs comes without npm; a node that brings its own npm conflicts with that package.)
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y npm
fi
if [[ ! -f $(npm root -g)/emulators/dist/emulators.js ]]; then
  $sudo npm install -g --no-fund --no-audit emulators@8.4.2
fi
