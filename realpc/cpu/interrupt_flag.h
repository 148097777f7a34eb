// The real PC's interrupt flag: cli, sti and pushf (realpc/cpu/interrupts.cpp). Included
// by port/machine/cpu.h, which gives popf on top of them.
#pragma once

#include <cstdint>

namespace pc {

using Word = std::uint16_t;  // as port/cpu.h has it

void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();
Word SaveFlags();

}  // namespace pc
