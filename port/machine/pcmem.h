// PC memory outside the program: the BIOS data area, DOS's own bytes, video memory.
//
// Such memory is named by a segment:offset address and reached only through these
// accessors. A program never holds a native pointer into it: on a real PC in real mode
// it lies in another segment than the program's data and needs a far access; on the
// virtual PC it is an array of its own.
#pragma once

#include "port/machine/cpu.h"

namespace pc {

struct FarAddr {
  Word segment = 0;
  Word offset = 0;

  // The address n bytes further on, within the same segment.
  constexpr FarAddr operator+(int n) const { return {segment, Word(offset + n)}; }
  friend constexpr bool operator==(FarAddr, FarAddr) = default;
};

Byte PeekByte(FarAddr address);
void PokeByte(FarAddr address, Byte value);
// Words are little-endian, low byte at the lower address.
Word PeekWord(FarAddr address);
void PokeWord(FarAddr address, Word value);

}  // namespace pc
