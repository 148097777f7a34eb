// Far accesses to PC memory outside the data segment, through FS (the compiled code
// keeps DS, ES and SS for itself and never touches FS).
#include "port/machine/pcmem.h"

namespace pc {

Byte PeekByte(FarAddr at) {
  Byte value;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value) : "r"(at.segment), "r"(std::uint32_t(at.offset)) : "memory");
  return value;
}

void PokeByte(FarAddr at, Byte value) {
  asm volatile("movw %0, %%fs\n\tmovb %2, %%fs:(%1)"
               :: "r"(at.segment), "r"(std::uint32_t(at.offset)), "q"(value) : "memory");
}

Word PeekWord(FarAddr at) {
  Word value;
  asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value) : "r"(at.segment), "r"(std::uint32_t(at.offset)) : "memory");
  return value;
}

void PokeWord(FarAddr at, Word value) {
  asm volatile("movw %0, %%fs\n\tmovw %2, %%fs:(%1)"
               :: "r"(at.segment), "r"(std::uint32_t(at.offset)), "r"(value) : "memory");
}

}  // namespace pc
