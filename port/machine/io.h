// Port I/O: the in and out instructions.
#pragma once

#include "port/machine/cpu.h"

#if defined(OXBOW_REAL_PC)
#include "realpc/cpu/port_io.h"
#else
namespace pc {

Byte InPort(Word port);
void OutPort(Word port, Byte value);

}  // namespace pc
#endif
