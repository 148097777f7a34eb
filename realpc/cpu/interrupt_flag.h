// The real PC's interrupt flag: cli, sti, pushf and popf (realpc/cpu/interrupts.cpp).
// Included by port/cpu.h.
#pragma once

#include <cstdint>

namespace pc {

using Word = std::uint16_t;  // as port/cpu.h has it

void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();
Word SaveFlags();
void RestoreFlags(Word flags);

}  // namespace pc
