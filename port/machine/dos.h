// DOS's interfaces that pass memory rather than registers: the program segment prefix
// and the parameter block of function 4B00h. Every machine's DOS takes them as given here.
#pragma once

#include "port/machine/cpu.h"

namespace pc {

inline constexpr Byte DosInterrupt = 0x21;

// The program segment prefix: the segment of the environment block (NAME=value strings,
// each ended by 0, the block by an empty one) and the command tail (a length byte, the
// text, a carriage return).
inline constexpr Word PspEnvironment = 0x2C;
inline constexpr Word PspCommandTail = 0x80;
inline constexpr Word EnvironmentMaxBytes = 0x8000;

// Function 4B00h, execute a program: AX = 4B00h, `dsdx` the program's path (a
// NUL-terminated string), `esbx` this block. Returns when the child has ended; carry set
// and the DOS error code in AX when it could not run.
struct ExecBlock {
  Word environment = 0;               // 0: the child gets a copy of the caller's
  const Byte* commandTail = nullptr;  // as a PSP holds it: length, the text (a blank first), CR
};

}  // namespace pc
