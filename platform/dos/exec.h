// DOS function 4Bh, execute a program: AL 00h, DS:DX the path (a length-prefixed string),
// ES:BX the command line. Failure comes back with carry set and the DOS error in AX.
#pragma once

#include "platform/cpu/cpu.h"

namespace pc {

void DosExecute(Registers& r);

}  // namespace pc
