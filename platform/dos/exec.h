// DOS function 4Bh, execute a program: AL 00h, DS:DX the path (zero-terminated text),
// ES:BX the command tail (a length byte, then the characters). The program is a host
// program run in a pseudo-terminal as the calling task; the call returns when it has
// ended. Failure comes back at once with carry set and the DOS error in AX.
#pragma once

#include "platform/cpu/cpu.h"

namespace pc {

void DosExecute(Registers& r);

}  // namespace pc
