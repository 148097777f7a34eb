// Low memory: one array for the real-mode address space, so that a segment:offset pair
// and the native pointer it names are interchangeable.
#include "virtualpc/devices/lowmem.h"

namespace pc {

namespace {
// The first megabyte plus the 64 KiB that FFFF:FFFF reaches beyond it.
constexpr unsigned LowMemBytes = 0x100000 + 0x10000;
alignas(16) Byte lowMemory[LowMemBytes];

unsigned Linear(Word segment, Word offset) { return unsigned(segment) * 16u + offset; }
}  // namespace

Byte* LowMem(Word segment, Word offset) { return &lowMemory[Linear(segment, offset)]; }

Word LowWord(Word segment, Word offset) {
  const Byte* p = LowMem(segment, offset);
  return Word(p[0] | (Word(p[1]) << 8));
}

void SetLowWord(Word segment, Word offset, Word value) {
  Byte* p = LowMem(segment, offset);
  p[0] = Byte(value & 0xFF);
  p[1] = Byte(value >> 8);
}

}  // namespace pc

// The program's view of the same memory.
namespace pc {

Byte PeekByte(FarAddr a) { return *LowMem(a); }
void PokeByte(FarAddr a, Byte value) { *LowMem(a) = value; }
Word PeekWord(FarAddr a) { return LowWord(a.segment, a.offset); }
void PokeWord(FarAddr a, Word value) { SetLowWord(a.segment, a.offset, value); }

}  // namespace pc
