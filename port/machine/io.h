// Port I/O: the in and out instructions.
#pragma once

#include "port/machine/cpu.h"

namespace pc {

Byte InPort(Word port);
void OutPort(Word port, Byte value);

}  // namespace pc
