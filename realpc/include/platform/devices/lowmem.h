// PC memory outside the program, on the real PC: the BIOS data area, video memory and DOS's
// own bytes lie in other segments than the program's data, so they are reached with a far
// access through a segment register (port/pcmem.h), never through a native pointer.
#pragma once

#include "port/machine/bda.h"
#include "port/machine/pcmem.h"

namespace pc {

Word LowWord(Word segment, Word offset);
void SetLowWord(Word segment, Word offset, Word value);

// An address DOS hands back that the program only keeps and hands back again (a disk
// transfer address in a pointer field): a native pointer when it lies in the data segment,
// otherwise a token above the segment's 64 KB that no native pointer can be. Never
// dereferenced.
void* FarPointerToken(FarAddr at);
// The segment:offset a token or a pointer into the data segment stands for.
FarAddr FarAddressOf(const void* pointer);

}  // namespace pc
