// Keys read through interrupt 16h turned into the bytes a program on a terminal expects.
#pragma once

#include <cstddef>

#include "port/cpu.h"

namespace pc {

struct TerminalBytes {
  char bytes[8];
  std::size_t count;
};

// The bytes for a BIOS key word (scan code * 256 + character). Characters go as they are
// (Enter as carriage return), code page 437 characters as UTF-8, Backspace as the
// terminal's erase character, Ctrl-Break as its interrupt character, and the cursor,
// editing and function keys as ANSI sequences. Keys with no meaning there give nothing.
TerminalBytes BytesForKey(Word key, char eraseCharacter, char interruptCharacter);

}  // namespace pc
