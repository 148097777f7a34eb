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

# DOSBox-X for the runner's --emulator dosbox-x: the npm package emulators (WebAssembly),
# run by Node. Debian's nodejs and npm when there is no Node yet; the package at the version
# pinned by dosrun/node/package-lock.json, into the project's cache, once (again only when
# the pin changes).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y nodejs npm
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
