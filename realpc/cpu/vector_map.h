// Between the vector table's far addresses and the C++ handlers (vectors.cpp).
#pragma once

#include "port/machine/cpu.h"
#include "port/machine/pcmem.h"

namespace pc {

FarAddr VectorFor(InterruptHandler handler, Byte number);
InterruptHandler HandlerFor(FarAddr vector);

}  // namespace pc
