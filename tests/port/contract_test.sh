#!/usr/bin/env bash
# The tree's three homes and what each folder may use of the others:
#   the portable code (kernel, units, programs, the run time both machines share),
#   the port contract (port/machine, what every machine implements; port/runtime, what the
#     shared run time implements),
#   the two machines (virtualpc/ and realpc/), each implementing only its half,
# and below both front-ends the host tools, with the DOS runner on them.
#
# Fails, with the file, the line and what the folder may use instead, on an include or a
# link outside a folder's rule, a reach of one machine into the other, a header that is
# found under another name than its path from the repository root, a host header in code
# that runs on a PC, and a glob in a machine's build file. The rules are listed bottom-up
# and each may name only folders listed before it, so the uses they allow have no cycle.
set -u
cd "$(dirname "$0")/../.."

# folder | what its files may include besides the folder itself (folders, bottom-up)
rules=(
  # The host tools and the runner: host programs, no machine. The runner's resident part is
  # a DOS program of its own (freestanding, see below) whose protocol header the runner
  # shares.
  "hosttools|"
  "dosrun/resident|"
  "dosrun|hosttools dosrun/resident"
  # The contract. Its cpu.h takes each machine's interrupt flag (see below).
  "port/machine|"
  "port/runtime|port/machine"
  # The virtual PC, bottom-up; panel/ (configuration, device messages, script commands)
  # is a leaf its folders share. Beneath its run time only the machine half.
  "virtualpc/panel|"
  "virtualpc/cpu|port/machine virtualpc/panel"
  "virtualpc/devices|port/machine virtualpc/panel virtualpc/cpu"
  "virtualpc/bios|port/machine virtualpc/panel virtualpc/cpu virtualpc/devices"
  "virtualpc/dos|port/machine hosttools virtualpc/panel virtualpc/cpu virtualpc/devices virtualpc/bios"
  "virtualpc/host|port/machine hosttools virtualpc/panel virtualpc/cpu virtualpc/devices virtualpc/bios virtualpc/dos"
  # The real PC, bottom-up: freestanding code, no host tool.
  "realpc/cpu|port/machine"
  "realpc/devices|port/machine realpc/cpu"
  # The run time both machines share, on the machine half of the contract.
  "runtime|port/machine port/runtime"
  # Each machine's part of the run time and its program start, on the shared run time.
  "virtualpc/runtime|port/machine port/runtime runtime virtualpc/panel virtualpc/cpu virtualpc/devices virtualpc/bios virtualpc/dos virtualpc/host"
  "realpc/runtime|port/machine port/runtime runtime realpc/cpu realpc/devices"
  "realpc/start|port/machine port/runtime runtime realpc/cpu realpc/devices realpc/runtime"
  # The portable code above the contract: the kernel, the units, the programs.
  "kernel|port/machine port/runtime"
  "memguard|port/machine port/runtime kernel"
  "queue|port/machine port/runtime kernel memguard"
  "pipe|port/machine port/runtime kernel memguard queue"
  "serial|port/machine port/runtime kernel memguard queue pipe"
  "printer|port/machine port/runtime kernel memguard queue pipe"
  "popup|port/machine port/runtime kernel"
  "demos|port/machine port/runtime kernel memguard queue pipe serial printer popup"
  "tests/realpc|port/machine port/runtime kernel popup"
  "bench/realpc|port/machine port/runtime kernel"
  # Programs of a user's, built against the installed package: its headers only (<oxbow/...>).
  "examples|"
)
# Folders whose code runs on a PC: only the standard headers that stay inside the language
# (no host I/O, threads, signals or allocation behind the run time's back).
pc_code='^(port/|runtime|kernel|memguard|queue|pipe|serial|printer|popup|demos|realpc/|tests/realpc|bench/realpc|examples/|dosrun/resident/)'
# What a program outside the tree includes of the toolkit: the installed headers.
installed_header='^oxbow/[A-Za-z]+\.h$'
standard='^(array|bit|compare|concepts|cstddef|cstdint|cstring|initializer_list|limits|new|string_view|type_traits|utility)$'
# The contract's reaches into a machine: each machine's inline interrupt flag, and the real
# PC's inline port instructions.
inline_headers='port/machine/cpu.h:virtualpc/cpu/interrupt_flag.h port/machine/cpu.h:realpc/cpu/interrupt_flag.h port/machine/io.h:realpc/cpu/port_io.h'

include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">]'
failures=0
checked=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

# Each rule names only folders of rules before it: the allowed uses have no cycle.
declare -A listed=()
for rule in "${rules[@]}"; do
  folder=${rule%%|*}
  for used in ${rule#*|}; do
    [[ -n ${listed[$used]:-} ]] || fail "rule of $folder/: $used/ is not listed before it (a cycle, or a typo)"
  done
  listed[$folder]=1
done

# The rule whose folder is the longest prefix of the path.
rule_for() {
  local path=$1 best="" rule folder
  for rule in "${rules[@]}"; do
    folder=${rule%%|*}
    [[ $path == "$folder"/* && ${#folder} -gt ${#best} ]] && best=$folder
  done
  echo "$best"
}

allowed_for() {
  local folder=$1 rule
  for rule in "${rules[@]}"; do
    [[ ${rule%%|*} == "$folder" ]] && { echo "${rule#*|}"; return; }
  done
}

# The project's top folders a quoted include may start with.
project_top='^(dosrun|hosttools|kernel|memguard|pipe|popup|port|printer|queue|realpc|runtime|serial|demos|virtualpc|tests|bench|include)/'

while IFS= read -r file; do
  folder=$(rule_for "$file")
  [[ -n $folder ]] || continue
  checked=$((checked + 1))
  allowed="$folder $(allowed_for "$folder")"
  while IFS=: read -r line text; do
    [[ $text =~ $include_line ]] || continue
    kind=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]}
    if [[ $kind == '<' ]]; then
      [[ $folder == examples && $name =~ $installed_header ]] && continue
      if [[ $file =~ $pc_code && ! $name =~ $standard ]]; then
        fail "$file:$line: <$name> is a host header; code that runs on a PC may use only: ${standard//[\^\$()]/}"
      fi
      continue
    fi
    # Every include names its file by the path from the repository root, so that no header
    # can stand in for another folder's.
    if [[ ! $name =~ $project_top || ! -f $name ]]; then
      fail "$file:$line: \"$name\" is not a file's path from the repository root"
      continue
    fi
    if [[ " $inline_headers " == *" $file:$name "* ]]; then
      continue
    fi
    ok=false
    for used in $allowed; do
      [[ $name == "$used"/* ]] && ok=true
    done
    $ok && continue
    if [[ ($folder == virtualpc/* && $name == realpc/*) || ($folder == realpc/* && $name == virtualpc/*) ]]; then
      fail "$file:$line: \"$name\" belongs to the other machine"
    else
      fail "$file:$line: \"$name\" is outside what $folder/ may include (${allowed#"$folder" })"
    fi
  done < <(grep -n '#[[:space:]]*include' "$file")
done < <(git ls-files | grep -E '\.(h|cpp|S)$')

# Links: each library of a machine, the run time or the host tools links only the libraries
# of the folders its rule allows.
library_folder() {  # oxbow_virtualpc_cpu -> virtualpc/cpu
  case $1 in
    oxbow_virtualpc_*) echo "virtualpc/${1#oxbow_virtualpc_}" ;;
    oxbow_realpc_*) echo "realpc/${1#oxbow_realpc_}" ;;
    oxbow_runtime) echo runtime ;;
    oxbow_hosttools) echo hosttools ;;
    oxbow_pc) echo port/machine ;;
    *) echo "" ;;
  esac
}
while IFS= read -r lists; do
  folder=${lists%/CMakeLists.txt}
  checked=$((checked + 1))
  allowed="$folder $(allowed_for "$folder")"
  while IFS=: read -r line text; do
    for library in $(grep -oE '\boxbow_(virtualpc_[a-z]+|realpc_[a-z]+|runtime|hosttools|pc)\b' <<<"$text"); do
      used=$(library_folder "$library")
      [[ " $allowed " == *" $used "* ]] && continue
      fail "$lists:$line: links $library ($used/), outside what $folder/ may use (${allowed#"$folder" })"
    done
    if [[ $text =~ file\(GLOB ]]; then
      fail "$lists:$line: a glob; the libraries list their sources"
    fi
    if [[ $text =~ include_directories && ! $text =~ (PROJECT_SOURCE_DIR|CURSES_INCLUDE_DIRS) ]]; then
      fail "$lists:$line: an include directory of its own; every include is from the repository root"
    fi
  done < <(grep -n '' "$lists")
done < <(git ls-files 'virtualpc/*/CMakeLists.txt' 'realpc/*/CMakeLists.txt' 'runtime/CMakeLists.txt' \
           'hosttools/CMakeLists.txt' 'dosrun/CMakeLists.txt' 'dosrun/resident/CMakeLists.txt')

# A header is found only under its own path: no folder of the tree adds one of its own.
while IFS=: read -r lists line text; do
  [[ $text =~ (PROJECT_SOURCE_DIR|CURSES_INCLUDE_DIRS) ]] && continue
  fail "$lists:$line: an include directory other than the repository root"
done < <(git grep -n 'include_directories' -- '*CMakeLists.txt' '*.cmake')

if ((checked == 0)); then
  echo "no source files found: run from a git checkout"
  exit 1
fi
echo "$checked files checked, $failures uses outside their home's rules"
((failures == 0))
