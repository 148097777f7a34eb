// PC memory outside the program, on the real PC: the BIOS data area, video memory and DOS's
// own bytes lie in other segments than the program's data, so they are reached with a far
// access through a segment register (FarAddr), never through a native pointer.
#pragma once

#include "port/bda.h"
#include "port/pcmem.h"

namespace pc {


Word LowWord(Word segment, Word offset);
void SetLowWord(Word segment, Word offset, Word value);

// A native pointer standing for a byte at segment:offset. A native pointer reaches only the
// program's data segment, so outside it this is a mirror byte of the run time that every
// interrupt entry refreshes from the PC's memory: reading it inside an interrupt handler
// (where the kernel looks at DOS's busy bytes) sees the value at that interrupt. Writes go
// to the mirror only. Callers that need the live byte use PeekByte.
Byte* LowMem(Word segment, Word offset);
// An address DOS hands back that the program only keeps and hands back again (a disk
// transfer address): a native pointer when it lies in the data segment, otherwise a token
// above the segment's 64 KB that no native pointer can be. Never dereferenced.
void* FarPointerToken(FarAddr at);
// The segment:offset a pointer from LowMem, a token or a pointer into the data segment
// stands for.
FarAddr FarAddressOf(const void* pointer);
// Refresh every mirror byte (the interrupt entry calls this).
void RefreshLowMemMirror();


}  // namespace pc
