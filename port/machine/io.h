// Port I/O: the in and out instructions.
#pragma once

#include "port/machine/cpu.h"

namespace pc {

// The real PC's are inline, in its processor header (port/machine/cpu.h includes it).
#if !defined(OXBOW_REAL_PC)
Byte InPort(Word port);
void OutPort(Word port, Byte value);
#endif

}  // namespace pc
