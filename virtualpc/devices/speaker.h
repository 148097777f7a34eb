// The speaker: the timer's counter 2 gated onto it by port 61h, as on a PC, and the bell.
// It makes no host sound: its state is kept for tests and for a front-end that rings the
// terminal bell when BellsRung() moves on. Any thread may read it.
#pragma once

#include <cstdint>

#include "port/machine/cpu.h"

namespace pc {

// Port 61h, attached at power-on: bits 0 and 1 gate counter 2 onto the speaker.
void SpeakerPowerOn();
// Counter 2's divisor as the timer's port 42h received it (0: 65536).
void SetSpeakerDivisor(std::uint32_t divisor);

unsigned SpeakerFrequency();  // hertz the speaker sounds at, 0 when silent
std::uint64_t SpeakerTonesStarted();
void RingBell();              // the BIOS teletype's BEL
std::uint64_t BellsRung();

}  // namespace pc
