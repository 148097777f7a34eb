// The DOS busy byte as the processor sees it.
//
// An interrupt taken where no task may be switched out (inside a long host call, or on
// top of another host signal frame) raises this byte for the length of its handler, so
// the kernel's own rule (no switch while DOS is busy) refuses the switch. The DOS model
// points this at its busy byte in low memory at power-on; until then it points at a
// private byte. Raising is an increment, lowering a decrement, so the two uses nest.
#pragma once

#include "port/machine/cpu.h"

namespace pc {

extern Byte* DosBusyByte;

}  // namespace pc
