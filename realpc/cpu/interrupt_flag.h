// The real PC's interrupt flag: cli, sti and pushf, inline, as the dispatcher's paths want
// them (a call around a one-byte instruction would cost more than the instruction), and the
// port instructions likewise. Included by port/machine/cpu.h, which gives popf on top of
// them.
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

// The in and out instructions, inline as well (port/machine/io.h): a timer tick sends an
// end of interrupt and reads the in-service register, and a call would cost more than the
// instruction.
inline std::uint8_t InPort(Word port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

inline void OutPort(Word port, std::uint8_t value) { asm volatile("outb %0, %1" :: "a"(value), "Nd"(port) : "memory"); }

}  // namespace pc
