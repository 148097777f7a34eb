// DOS function 4Bh, execute a program: AL 00h, `dsdx` the path as a NUL-terminated string,
// `esbx` the command line as a `const rt::PString*` (without the leading blank of a DOS
// command tail). Failure comes back with carry set and the DOS error in AX.
#pragma once

#include "platform/cpu/cpu.h"

namespace pc {

void DosExecute(Registers& r);

}  // namespace pc
