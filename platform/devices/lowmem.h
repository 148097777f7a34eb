// Low memory: the first megabyte of the PC's real-mode address space as one array, reached
// by segment:offset. It holds the BIOS data area and the few DOS bytes the system
// addresses; everything else a program uses is host memory.
#pragma once

#include "platform/cpu/cpu.h"

namespace pc {

// Native pointer to segment:offset (linear segment * 16 + offset).
Byte* LowMem(Word segment, Word offset);
Word LowWord(Word segment, Word offset);
void SetLowWord(Word segment, Word offset, Word value);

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
