// DOS function 4Bh, execute a program: AL 00h, `dsdx` the path as a NUL-terminated string,
// `esbx` the command line as a `const rt::PString*` (a length byte, then the characters,
// without the leading blank of a DOS command tail). The program is a host program run in
// a pseudo-terminal as the calling task; the call returns when it has ended. Failure
// comes back at once with carry set and the DOS error in AX.
#pragma once

#include "port/machine/cpu.h"

namespace pc {

void DosExecute(Registers& r);

}  // namespace pc
