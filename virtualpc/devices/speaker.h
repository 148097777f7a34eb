// The speaker: a tone on or off, and the bell. Tests read it; the terminal may ring.
#pragma once

#include <cstdint>

namespace pc {

void SpeakerOn(unsigned hertz);
void SpeakerOff();
unsigned SpeakerFrequency();  // 0 when silent
std::uint64_t SpeakerTonesStarted();
void RingBell();              // the console's BEL
std::uint64_t BellsRung();

}  // namespace pc
