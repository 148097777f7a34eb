// Data-area fields of the BIOS's own beyond those lowmem.h names.
#pragma once

#include "platform/cpu/cpu.h"

namespace pc {

inline constexpr Word BdaEquipment = 0x0010;
inline constexpr Word BdaMemorySize = 0x0013;    // kilobytes
inline constexpr Word BdaLpt1Base = 0x0008;      // I/O bases of LPT1..LPT3
inline constexpr Word BdaDiskStatus = 0x0041;
inline constexpr Word BdaPrinterTimeouts = 0x0078;  // one byte per printer
inline constexpr Word BdaSerialTimeouts = 0x007C;   // one byte per serial port
inline constexpr Word BdaKeyBufferStart = 0x0080;
inline constexpr Word BdaKeyBufferLimit = 0x0082;

// The print-screen status byte at 0050:0000: 0 done, 1 printing, FFh failed.
inline constexpr Word PrintScreenSegment = 0x0050;

// A timeout count of the data area in 1 ms polls: each unit is a second's worth.
inline unsigned BiosTimeoutPolls(Byte units) { return units * 1000u; }

}  // namespace pc
