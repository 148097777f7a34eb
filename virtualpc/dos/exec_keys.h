// Keys read through interrupt 16h turned into the bytes a program on a terminal expects.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "port/machine/cpu.h"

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

// DOS's command interpreter takes its commands in any case; a POSIX shell knows only
// `exit`. This watch follows the line typed to such a shell and, when the line is EXIT in
// another case, erases it and types `exit` before the line's end, so EXIT ends the shell
// as it ends DOS's. A line it cannot follow (cursor keys, control characters) is passed as
// it is.
class ExitInAnyCase {
 public:
  // The bytes to send for the typed ones, given the terminal's erase and kill characters.
  std::string Filter(std::string_view typed, char erase, char kill);

 private:
  std::string line_;
  bool known_ = true;
};

// Whether the program at path is a POSIX shell, by its name (sh, bash, dash, ...).
bool IsPosixShell(const char* path);

}  // namespace pc
