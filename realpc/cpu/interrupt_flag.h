// The real PC's interrupt flag: cli, sti and pushf, inline, as the dispatcher's paths want
// them (a call around a one-byte instruction would cost more than the instruction).
// Included by port/machine/cpu.h, which gives popf on top of them.
#pragma once

#include <cstdint>

namespace pc {

using Word = std::uint16_t;  // as port/cpu.h has it

inline void DisableInterrupts() { asm volatile("cli" ::: "memory"); }
inline void EnableInterrupts() { asm volatile("sti" ::: "memory"); }

inline Word SaveFlags() {
  Word flags;
  asm volatile("pushfw\n\tpopw %0" : "=r"(flags) :: "memory");
  return flags;
}

inline bool InterruptsEnabled() { return SaveFlags() & 0x0200; }

inline void InterruptFence() { asm volatile("" ::: "memory"); }

}  // namespace pc
