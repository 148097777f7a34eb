#!/usr/bin/env bash
# The kernel, the units and the programs reach the machine only through the port contract
# (port/), and each layer includes only the layers below it; beneath the contract each
# folder of the virtual PC includes and links only the folders below it. Any other
# include or link fails here, with the file, the line and what it may use instead.
set -u
cd "$(dirname "$0")/../.."

# folder | the project folders its files may include besides port/ and itself
layers=(
  "kernel|"
  "memguard|kernel"
  "queue|kernel memguard"
  "pipe|kernel memguard queue"
  "serial|kernel memguard queue pipe"
  "printer|kernel memguard queue pipe"
  "popup|kernel"
  "demos|kernel memguard queue pipe serial printer popup"
)
# Standard headers that stay inside the language: no host I/O, threads, signals or
# allocation behind the run time's back.
standard='^(array|bit|compare|concepts|cstddef|cstdint|cstring|initializer_list|limits|new|string_view|type_traits|utility)$'

include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">]'
failures=0
checked=0
for layer in "${layers[@]}"; do
  folder=${layer%%|*}
  allowed="port $folder ${layer#*|}"
  while IFS= read -r file; do
    checked=$((checked + 1))
    while IFS=: read -r line text; do
      [[ $text =~ $include_line ]] || continue
      kind=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]}
      if [[ $kind == '<' ]]; then
        [[ $name =~ $standard ]] && continue
        echo "$file:$line: <$name> is a host header; $folder/ may use only: ${standard//[\^\$()]/}"
      else
        top=${name%%/*}
        [[ " $allowed " == *" $top "* ]] && continue
        echo "$file:$line: \"$name\" is outside what $folder/ may include (port/ and: ${allowed#port })"
      fi
      failures=$((failures + 1))
    done < <(grep -n '#[[:space:]]*include' "$file")
  done < <(git ls-files "$folder" | grep -E '\.(h|cpp)$')
done

# Beneath the contract the virtual PC is layered the same way, bottom first: each platform
# folder includes and links only the folders below it, and machine/ (configuration,
# device messages, code page 437) is a leaf that every one of them may use.
platform_order=(cpu devices bios dos host runtime)
# Of the contract, the folders beneath the run time implement or use only the machine's
# half; the run-time services (heap, text files, console, exit chain...) are above them.
machine_half='^port/(cpu|stack|io|notice|pcmem|bda)\.h$'
for ((level = 0; level < ${#platform_order[@]}; ++level)); do
  folder=${platform_order[level]}
  below="machine ${platform_order[*]:0:level}"
  below=${below% }
  while IFS= read -r file; do
    checked=$((checked + 1))
    while IFS=: read -r line text; do
      [[ $text =~ $include_line ]] || continue
      name=${BASH_REMATCH[2]}
      if [[ $name == port/* && $folder != runtime && ! $name =~ $machine_half ]]; then
        echo "$file:$line: \"$name\" is a run-time service, above virtualpc/$folder/"
        failures=$((failures + 1))
      fi
      [[ $name == virtualpc/* ]] || continue
      used=${name#virtualpc/}
      used=${used%%/*}
      [[ $used == "$folder" || " $below " == *" $used "* ]] && continue
      echo "$file:$line: \"$name\" is above virtualpc/$folder/, which may use only: $below"
      failures=$((failures + 1))
    done < <(grep -n '#[[:space:]]*include' "$file")
  done < <(git ls-files "virtualpc/$folder" | grep -E '\.(h|cpp|S)$')
  lists="virtualpc/$folder/CMakeLists.txt"
  while IFS=: read -r line text; do
    for library in $(grep -oE 'oxbow_(cpu|machine|devices|bios|dos|host|runtime)\b' <<<"$text"); do
      used=${library#oxbow_}
      [[ $used == "$folder" || " $below " == *" $used "* ]] && continue
      echo "$lists:$line: links $library, above virtualpc/$folder/, which may link only: $below"
      failures=$((failures + 1))
    done
    if [[ $text =~ file\(GLOB ]]; then
      echo "$lists:$line: a glob; platform libraries list their sources"
      failures=$((failures + 1))
    fi
  done < <(grep -n '' "$lists")
done
while IFS= read -r file; do
  checked=$((checked + 1))
  while IFS=: read -r line text; do
    [[ $text =~ $include_line ]] || continue
    name=${BASH_REMATCH[2]}
    [[ $name == virtualpc/* && $name != virtualpc/machine/* ]] || continue
    echo "$file:$line: \"$name\": virtualpc/machine/ is a leaf and uses no other platform folder"
    failures=$((failures + 1))
  done < <(grep -n '#[[:space:]]*include' "$file")
done < <(git ls-files virtualpc/machine | grep -E '\.(h|cpp)$')

if ((checked == 0)); then
  echo "no source files found: run from a git checkout"
  exit 1
fi
echo "$checked files checked, $failures includes or links outside their layer"
((failures == 0))
