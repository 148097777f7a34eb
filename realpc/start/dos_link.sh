#!/bin/sh
# Links one DOS executable: ld writes the image with its symbols (NAME.elf) and the map
# (NAME.MAP), objcopy the file DOS loads (NAME.EXE).
#   dos_link.sh NAME.EXE OBJCOPY NM LD LD-ARGUMENTS...
# When the program does not fit its segments, the linker script's checks (or relocations
# that overflow a 16-bit offset) stop the link; it is then linked once more without the
# checks, to say by how many bytes it missed.
set -u
exe=$1 objcopy=$2 nm=$3 ld=$4
shift 4
base=${exe%.*}
name=${exe##*/}
elf=$base.elf

if messages=$("$ld" "$@" -Map="$base.MAP" -o "$elf" 2>&1); then
  [ -z "$messages" ] || printf '%s\n' "$messages" >&2
  exec "$objcopy" -O binary "$elf" "$exe"
fi
printf '%s\n' "$messages" >&2
rm -f "$exe" "$elf"
case $messages in
*"oxbow: the code does not fit"* | *"oxbow: the data does not fit"* | *"relocation truncated to fit"*) ;;
*) exit 1 ;;
esac

# The sizes, from the same link with the checks off (the symbol must come before the
# linker script that tests it), kept despite overflowing relocations.
unchecked=$elf.unchecked
"$ld" --defsym=__oxbow_size_report=1 --noinhibit-exec "$@" -o "$unchecked" >/dev/null 2>&1
if [ ! -f "$unchecked" ]; then
  exit 1
fi
symbol() {  # NAME: the symbol's value, in decimal
  value=$("$nm" "$unchecked" | awk -v s="$1" '$3 == s { print $1 }')
  echo $((0x${value:-0}))
}
code=$(symbol __code_bytes)
data_end=$(symbol __bss_end)
stack=$(symbol __startup_stack_bytes)
stack_top=$(symbol __startup_stack_top)
least_heap=$(symbol __heap_least_bytes)
rm -f "$unchecked"
if [ "$code" -ge 65536 ]; then
  echo "$name: the code is $code bytes, $((code - 65536)) more than its one 64 KB code segment holds" >&2
fi
room=$((stack_top - stack - least_heap))
if [ "$data_end" -gt "$room" ]; then
  echo "$name: data and .bss end $data_end bytes into the 64 KB data segment, $((data_end - room)) bytes past" \
       "the $room that leave room for the smallest heap ($least_heap bytes) and the start-up stack ($stack bytes)" >&2
fi
exit 1
