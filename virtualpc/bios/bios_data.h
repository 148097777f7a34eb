// The BIOS's own values around its data area (the offsets are in port/bda.h).
#pragma once

#include "port/machine/bda.h"

namespace pc {


// The print-screen status byte at 0050:0000: 0 done, 1 printing, FFh failed.
inline constexpr Word PrintScreenSegment = 0x0050;

// A timeout count of the data area in 1 ms polls: each unit is a second's worth.
inline unsigned BiosTimeoutPolls(Byte units) { return units * 1000u; }

}  // namespace pc
