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
# DOSBox-X, for the runner's --emulator dosbox-x and the processor check's test on an 8086
# and a 286 (Debian's DOSBox emulates a 386 or later only): the npm package emulators
# (WebAssembly) under Debian's node, at the version pinned by dosrun/node/package-lock.json,
# into the project's cache, once (again only when the pin changes).
# (Debian's nodejs comes without npm; a node that brings its own npm conflicts with that package.)
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y npm
fi
root=$(cd "$(dirname "$0")/.." && pwd)
cache=$root/.cache/emulators
if ! cmp -s "$root/dosrun/node/package-lock.json" "$cache/package-lock.json" ||
   [[ ! -f $cache/node_modules/emulators/dist/emulators.js ]]; then
  rm -rf "$cache"
  mkdir -p "$cache"
  cp "$root/dosrun/node/package.json" "$root/dosrun/node/package-lock.json" "$cache/"
  (cd "$cache" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
