// The BIOS data area at segment 0040h: the one table of its offsets.
#pragma once

#include "port/machine/pcmem.h"

namespace pc {

inline constexpr Word BiosDataSegment = 0x0040;

inline constexpr Word BdaCom1Base = 0x0000;         // I/O base of COM1, 0 when absent
inline constexpr Word BdaCom2Base = 0x0002;         // I/O base of COM2
inline constexpr Word BdaLpt1Base = 0x0008;         // I/O bases of LPT1..LPT3
inline constexpr Word BdaEquipment = 0x0010;
inline constexpr Word BdaMemorySize = 0x0013;       // kilobytes
inline constexpr Word BdaShiftFlags = 0x0017;       // shift and toggle flags (word at 17h/18h)
inline constexpr Word BdaShiftKeys = 0x0018;        // keys held down: the word's high byte
inline constexpr Word BdaKeyHead = 0x001A;          // keyboard buffer head offset
inline constexpr Word BdaKeyTail = 0x001C;          // keyboard buffer tail offset
inline constexpr Word BdaKeyBuffer = 0x001E;        // 16 word slots, 1Eh..3Dh
inline constexpr Word BdaKeyBufferEnd = 0x003E;
inline constexpr Word BdaDiskStatus = 0x0041;
inline constexpr Word BdaVideoMode = 0x0049;
inline constexpr Word BdaColumns = 0x004A;
inline constexpr Word BdaPageSize = 0x004C;
inline constexpr Word BdaCursorPos = 0x0050;        // page 0 cursor: column low byte, row high
inline constexpr Word BdaCursorShape = 0x0060;      // end line low byte, start line high
inline constexpr Word BdaActivePage = 0x0062;
inline constexpr Word BdaCrtcBase = 0x0063;
inline constexpr Word BdaTickCount = 0x006C;        // 32-bit timer tick count
inline constexpr Word BdaMidnight = 0x0070;
inline constexpr Word BdaBreakFlag = 0x0071;
inline constexpr Word BdaPrinterTimeouts = 0x0078;  // one byte per printer
inline constexpr Word BdaSerialTimeouts = 0x007C;   // one byte per serial port
inline constexpr Word BdaKeyBufferStart = 0x0080;
inline constexpr Word BdaKeyBufferLimit = 0x0082;
inline constexpr Word BdaLastRow = 0x0084;
inline constexpr Word BdaKeyboardStatus = 0x0096;

// The address of a byte or word of the data area.
constexpr FarAddr Bda(Word offset) { return {BiosDataSegment, offset}; }

}  // namespace pc
