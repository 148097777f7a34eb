#!/usr/bin/env bash
# The kernel, the units and the programs reach the machine only through the port contract
# (port/), and each layer includes only the layers below it: any other include fails here,
# with the file, the line and what it may include instead.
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

if ((checked == 0)); then
  echo "no source files found: run from a git checkout"
  exit 1
fi
echo "$checked files checked, $failures includes outside the contract"
((failures == 0))
