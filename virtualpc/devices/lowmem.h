// Low memory: the first megabyte of the PC's real-mode address space as one array, reached
// by segment:offset. It holds the BIOS data area, DOS's bytes and the video memory the
// virtual PC's own devices, BIOS and DOS keep; programs reach it through port/pcmem.h.
#pragma once

#include "port/machine/bda.h"

namespace pc {

// Native pointer to segment:offset (linear segment * 16 + offset), for the virtual PC's
// own code only.
Byte* LowMem(Word segment, Word offset);
inline Byte* LowMem(FarAddr a) { return LowMem(a.segment, a.offset); }
Word LowWord(Word segment, Word offset);
void SetLowWord(Word segment, Word offset, Word value);

}  // namespace pc
