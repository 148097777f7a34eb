// PC memory outside the program, on the real PC: the BIOS data area, video memory and DOS's
// own bytes lie in other segments than the program's data, so they are reached with a far
// access through a segment register (FarAddr), never through a native pointer.
#pragma once

#include "platform/cpu/cpu.h"

namespace pc {

struct FarAddr {
  Word segment;
  Word offset;
};

Byte PeekByte(FarAddr at);
void PokeByte(FarAddr at, Byte value);
Word PeekWord(FarAddr at);
void PokeWord(FarAddr at, Word value);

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

// BIOS data area, segment 0040h.
inline constexpr Word BiosDataSegment = 0x0040;
inline constexpr Word BdaCom1Base = 0x0000;      // I/O base of COM1, 0 when absent
inline constexpr Word BdaCom2Base = 0x0002;      // I/O base of COM2
inline constexpr Word BdaShiftFlags = 0x0017;    // shift and toggle flags (word at 17h/18h)
inline constexpr Word BdaKeyHead = 0x001A;       // keyboard buffer head offset
inline constexpr Word BdaKeyTail = 0x001C;       // keyboard buffer tail offset
inline constexpr Word BdaKeyBuffer = 0x001E;     // 16 word slots, 1Eh..3Dh
inline constexpr Word BdaKeyBufferEnd = 0x003E;
inline constexpr Word BdaVideoMode = 0x0049;
inline constexpr Word BdaCursorPos = 0x0050;     // page 0 cursor: column low byte, row high
inline constexpr Word BdaCursorShape = 0x0060;   // end line low byte, start line high
inline constexpr Word BdaTickCount = 0x006C;     // 32-bit timer tick count
inline constexpr Word BdaMidnight = 0x0070;

}  // namespace pc
